// WebP files (image/webp.h): lossy and lossless files read as libwebp
// decodes them, with alpha and an ICC profile; the lossless output exact,
// and read so by another program; what a file may claim.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apply/apply.h"
#include "encoders.h"
#include "image/webp.h"
#include "image/writer.h"
#include "model/model.h"
#include "pictures.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::PixelLayout;

// What libwebp itself decodes, as blue, green, red (, alpha).
std::vector<std::uint16_t> libwebpSamples(const WebpDecoded& w, bool alpha) {
  std::vector<std::uint16_t> out;
  // The stride is four whether or not `alpha` is set, since `w.rgba` holds four bytes a pixel;
  // without alpha the fourth byte is dropped, so a pixel gives three samples instead of four.
  for (std::size_t i = 0; i < w.rgba.size(); i += 4) {
    out.insert(out.end(), {w.rgba[i + 2], w.rgba[i + 1], w.rgba[i]});
    if (alpha) out.push_back(w.rgba[i + 3]);
  }
  return out;
}

TEST(WebpReads, LossyAndLosslessWithAlphaAndProfileAsLibwebpDecodes) {
  const std::string profile = rgbProfileBytes();
  const struct {
    const char* name;
    int channels;
    bool lossless;
  } cases[] = {{"lossy", 3, false}, {"lossy alpha", 4, false}, {"lossless", 3, true}, {"lossless alpha", 4, true}};
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Samples s = asymmetricSamples(37, 21, c.channels, 8);
    WebpOptions o;
    o.lossless = c.lossless;
    // Without exact, libwebp is free to change the colour under fully transparent pixels, and the
    // comparison with `s` below asks for every colour as it went in.
    o.exact = c.lossless;
    o.iccProfile = profile;
    writeWebpFile(dir.file("image"), s, o);
    const Decoded d = decode(dir.file("image"));
    const bool alpha = c.channels == 4;
    EXPECT_EQ(d.format, &tint::kWebpFormat);
    EXPECT_EQ(d.layout, (PixelLayout{8, alpha}));
    EXPECT_EQ(d.profile, profile);
    EXPECT_TRUE(tint::openImage(dir.file("image"))->holdsWholeImage());
    // Both sides decode the same file, so what lossy coding changed is the same in both and the
    // samples can be compared exactly.
    EXPECT_EQ(d.samples, libwebpSamples(readWebpRgba(dir.file("image")), alpha));
    // Lossless is the very samples; and so is lossy alpha, which is stored lossless.
    if (c.lossless) {
      EXPECT_EQ(d.samples, handedOut(s, alpha, [](std::uint16_t v) { return v; }));
    }
  }
}

TEST(WebpWrites, LosslessTheExactRowsWithAlphaAndProfile) {
  const std::string profile = rgbProfileBytes();
  enum class Alpha { None, Transparent, Opaque };
  for (const Alpha kind : {Alpha::None, Alpha::Transparent, Alpha::Opaque}) {
    const bool alpha = kind != Alpha::None;
    SCOPED_TRACE(static_cast<int>(kind));
    Samples s = asymmetricSamples(29, 17, alpha ? 4 : 3, 8);
    // The kind is tested in the loop's condition, so only Opaque runs it: from index 3 in steps of
    // 4, the alpha of each pixel becomes 255.
    for (std::size_t i = 3; kind == Alpha::Opaque && i < s.values.size(); i += 4) s.values[i] = 255;
    // Index 3 is the first pixel's alpha; its three colour samples stay as they were and must come
    // back unchanged.
    if (kind == Alpha::Transparent) s.values[3] = 0;  // a transparent pixel keeps its colour too
    std::vector<std::uint8_t> rows;
    for (const std::uint16_t v : handedOut(s, alpha, [](std::uint16_t g) { return g; })) {
      // `handedOut` gives 16-bit samples, while the writer is handed 8-bit rows; at depth 8 the
      // narrowing loses nothing.
      rows.push_back(static_cast<std::uint8_t>(v));
    }
    tint::MemorySink sink;
    const auto writer =
        tint::createImage(sink, tint::kWebpFormat, tint::ImageHeader{29, 17, PixelLayout{8, alpha}, profile});
    writer->writeRows(rows.data(), 17);
    // The sink's bytes are taken only after `finish`, once all 17 rows have been written in one
    // call.
    writer->finish();
    ScratchDir dir;
    writeFile(dir.file("out.webp"), sink.bytes());
    const WebpDecoded w = readWebpRgba(dir.file("out.webp"));
    ASSERT_EQ(w.width, 29);
    ASSERT_EQ(w.height, 17);
    const std::vector<std::uint16_t> got = libwebpSamples(w, alpha);
    EXPECT_EQ(got, std::vector<std::uint16_t>(rows.begin(), rows.end()));
    EXPECT_EQ(w.iccProfile, profile);
    // An alpha channel opaque everywhere is kept as one, as PNG keeps it.
    EXPECT_EQ(decodeBytes(sink.bytes()).layout, (PixelLayout{8, alpha}));
  }
}

TEST(WebpWrites, SixteenBitInputsGiveEightBitOutputsAsForJpeg) {
  ScratchDir dir;
  Samples words = asymmetricSamples(19, 11, 4, 8);
  // Times 257 repeats the byte in both halves of the word: 18 (0x12) becomes 4626 (0x1212), and
  // 255 becomes 65535. Taking the high byte or dividing by 257 both give the first value back, so
  // the expected output is exact.
  for (std::uint16_t& v : words.values) v = static_cast<std::uint16_t>(v * 257);
  // The samples were made at depth 8; the depth must follow the widened values, or they would be
  // described as bytes.
  words.depth = 16;
  PngOptions rgba;
  rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  writePngFile(dir.file("16.png"), words, rgba);
  tint::correctImage(dir.file("16.png"), dir.file("out.webp"), tint::identityModel());
  const Decoded d = decode(dir.file("out.webp"));
  EXPECT_EQ(d.layout, (PixelLayout{8, true}));
  const Samples bytes = asymmetricSamples(19, 11, 4, 8);
  EXPECT_EQ(d.samples, handedOut(bytes, true, [](std::uint16_t v) { return v; }));
}

// ffmpeg, a program of its own, decodes the written file to the same pixels.
TEST(WebpWrites, AnotherProgramReadsTheSamePixels) {
#ifdef _WIN32
  GTEST_SKIP() << "no ffmpeg under Wine";
#else
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  ScratchDir dir;
  const Samples s = asymmetricSamples(23, 13, 4, 8);
  PngOptions rgba;
  rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  writePngFile(dir.file("in.png"), s, rgba);
  tint::correctImage(dir.file("in.png"), dir.file("out.webp"), tint::identityModel());
  // Raw bgra has no header and the same order as `handedOut` with alpha, so the output is 23 × 13
  // × 4 = 1196 bytes that compare one to one.
  const std::string command = "ffmpeg -loglevel error -i '" + dir.file("out.webp") +
                              "' -f rawvideo -pix_fmt bgra -y '" + dir.file("out.raw") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string raw = readFile(dir.file("out.raw"));
  const std::vector<std::uint16_t> want = handedOut(s, true, [](std::uint16_t v) { return v; });
  // An ASSERT, as the loop below indexes `want` by the length of `raw`.
  ASSERT_EQ(raw.size(), want.size());
  for (std::size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(static_cast<std::uint8_t>(raw[i]), want[i]) << i;
#endif
}

// The RIFF header and a VP8 key frame's header claiming `width` × `height`,
// followed by `data` bytes of zeros.
std::string lossyClaiming(int width, int height, std::size_t data) {
  std::string vp8 = std::string("\x9d\x01\x2a", 3);  // after the 3-byte frame tag
  // Each size is 16 bits, low byte first: 16000 is 0x3E80, stored as 80 3E. The top two bits are a
  // scale in VP8, so sizes must stay below 16384.
  vp8 += static_cast<char>(width & 0xFF);
  vp8 += static_cast<char>(width >> 8);
  vp8 += static_cast<char>(height & 0xFF);
  vp8 += static_cast<char>(height >> 8);
  // A key frame, version 0, shown, first partition of `data` bytes.
  const std::uint32_t tag = 0x10 | static_cast<std::uint32_t>(data) << 5;
  std::string chunk = {static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                       static_cast<char>((tag >> 16) & 0xFF)};
  chunk += vp8 + std::string(data, '\0');
  // The dots hold the places of two sizes, at offsets 4 and 16, filled in below.
  std::string file = "RIFF....WEBPVP8 ....";
  // Taken before any padding, which a RIFF chunk's size leaves out: 3 + 7 + 1000 = 1010 for 1000
  // bytes of data.
  putU32(file, 16, static_cast<std::uint32_t>(chunk.size()));
  file += chunk;
  if (file.size() % 2 != 0) file += '\0';
  // Set last, because the outer size counts the padding byte but not its own first 8 bytes: 1030 -
  // 8 = 1022 in the same example.
  putU32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
  return file;
}

TEST(WebpRefuses, ALossyFileClaimingMorePixelsThanItsDataCanDescribe) {
  // 2048 pixels a byte at most: 16000 × 16000 needs 125,000 bytes.
  EXPECT_EQ(refusalSentence(lossyClaiming(16000, 16000, 1000)), "it claims more pixels than the file can hold");
  // 256 pixels fit easily into 1000 bytes, so whatever is said of these zeros, it must not be this
  // sentence.
  EXPECT_NE(refusalSentence(lossyClaiming(16, 16, 1000)), "it claims more pixels than the file can hold");
}

TEST(WebpRefuses, EveryProperPrefixOfALossyFileWithAlphaAndProfile) {
  ScratchDir dir;
  WebpOptions o;
  // Profile and alpha put several chunks into the file, so the prefixes end inside and between
  // chunks of different kinds.
  o.iccProfile = rgbProfileBytes();
  writeWebpFile(dir.file("a.webp"), asymmetricSamples(12, 10, 4, 8), o);
  expectEveryPrefixRefused(readFile(dir.file("a.webp")));
}

TEST(WebpRefuses, DamageWithLibwebpsWords) {
  ScratchDir dir;
  writeWebpFile(dir.file("x"), asymmetricSamples(40, 30, 3, 8), {});
  const std::string lossy = readFile(dir.file("x"));
  std::string garbled = lossy;
  // A plain lossy file has its RIFF, chunk and frame headers in the first 30 bytes; starting at 40
  // leaves them whole, so the damage is met only in the compressed data.
  for (std::size_t i = 40; i < garbled.size(); ++i) garbled[i] = static_cast<char>(0xFF);
  std::string longer = lossy;
  // Only the claimed size grows by 100; the bytes that follow stay the same.
  putU32(longer, 4, getU32(lossy, 4) + 100);
  const struct {
    const char* name;
    std::string bytes;
    const char* sentence;
  } bad[] = {
      {"header only", std::string("RIFF\x04\x00\x00\x00WEBP", 12), "WebP: bitstream error"},
      {"size less than the header", std::string("RIFF\x01\x00\x00\x00WEBP", 12) + std::string(40, '\xFF'),
       "WebP: the header's size is too small"},
      {"cut short", lossy.substr(0, lossy.size() / 2), "WebP: the file is shorter than its header says"},
      {"longer than the file", longer, "WebP: the file is shorter than its header says"},
      {"garbled", garbled, "WebP: not enough data"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(refusalSentence(b.bytes), b.sentence);
    // `refusalSentence` takes bytes but `refusalReading` a path, so the same bytes go to disk to
    // check the kind of refusal besides its words.
    writeFile(dir.file("bad"), b.bytes);
    EXPECT_EQ(refusalReading(dir.file("bad")), tint::Refusal::DamagedImage);
  }
}

}  // namespace
