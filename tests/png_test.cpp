// PNG files (image/png.h): every layout libpng writes read as it stores
// it, damage refused with libpng's own words, what the writer keeps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "encoders.h"
#include "image/png.h"
#include "image/reader.h"
#include "image/writer.h"
#include "pictures.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::PixelLayout;

// Each case carries a closure that writes a file and the samples the reader should hand out for
// it, so one test body serves them all. The picture's sides of 7 and 5 are odd, so at 1, 2 or 4
// bits a row ends inside a byte and the unpacking of a partly filled byte is tested too.
std::vector<ReadCase> pngCases() {
  std::vector<ReadCase> cases;
  const auto png = [&](const char* name, int channels, int depth, int type, bool interlaced = false) {
    const Samples s = asymmetricSamples(7, 5, channels, depth);
    PngOptions o;
    o.colourType = type;
    o.interlaced = interlaced;
    const bool alpha = channels == 2 || channels == 4;
    const int d = depth;
    // The division is exact, since 1, 3 and 15 all divide 255: the 2-bit sample 2 (10b) becomes 2
    // * 255 / 3 = 170 (10101010b). Samples of 8 and 16 bits pass unchanged.
    auto grey = [d](std::uint16_t v) {  // 1, 2 and 4 bits become 8 by replicating the bits
      return d >= 8 ? v : static_cast<std::uint16_t>(v * 255 / ((1 << d) - 1));
    };
    // The closure holds copies of the samples and options because it runs after this lambda has
    // returned. The expected layout knows two depths: a file of 1, 2, 4 or 8 bits is handed out as
    // 8, one of 16 stays 16.
    cases.push_back({name, [s, o](const std::string& p) { writePngFile(p, s, o); }, handedOut(s, alpha, grey),
                     PixelLayout{depth == 16 ? 16 : 8, alpha}, interlaced});
  };
  png("rgb8", 3, 8, PNG_COLOR_TYPE_RGB);
  png("rgb16", 3, 16, PNG_COLOR_TYPE_RGB);
  png("rgba8", 4, 8, PNG_COLOR_TYPE_RGB_ALPHA);
  png("rgba16", 4, 16, PNG_COLOR_TYPE_RGB_ALPHA);
  png("grey8", 1, 8, PNG_COLOR_TYPE_GRAY);
  png("grey16", 1, 16, PNG_COLOR_TYPE_GRAY);
  png("grey_alpha8", 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA);
  png("grey_alpha16", 2, 16, PNG_COLOR_TYPE_GRAY_ALPHA);
  png("grey1", 1, 1, PNG_COLOR_TYPE_GRAY);
  png("grey2", 1, 2, PNG_COLOR_TYPE_GRAY);
  png("grey4", 1, 4, PNG_COLOR_TYPE_GRAY);
  png("rgb8_interlaced", 3, 8, PNG_COLOR_TYPE_RGB, true);
  png("rgba16_interlaced", 4, 16, PNG_COLOR_TYPE_RGB_ALPHA, true);
  // Palette files hold indices, so what is expected is the colour looked up for each one. Sixteen
  // entries cover the whole range of a 4-bit index.
  for (const bool transparent : {false, true}) {
    const Samples indices = asymmetricSamples(9, 4, 1, 4);
    PngOptions o;
    o.colourType = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 16; ++i) {
      o.palette.push_back(
          png_color{static_cast<png_byte>(16 * i), static_cast<png_byte>(255 - 9 * i), static_cast<png_byte>(i * i)});
    }
    if (transparent) o.paletteAlpha = {0, 17, 200};  // the other entries opaque
    std::vector<std::uint16_t> want;
    for (const std::uint16_t i : indices.values) {
      // Index 2 stands for red 32, green 237, blue 4 and is expected as 4, 237, 32, with alpha 200
      // in the transparent case. Index 5 lies past the three alpha values given and gets 255.
      const png_color& c = o.palette[i];
      want.insert(want.end(), {c.blue, c.green, c.red});
      if (transparent) want.push_back(i < 3 ? o.paletteAlpha[i] : 255);
    }
    cases.push_back({transparent ? "palette4_transparent" : "palette4",
                     [indices, o](const std::string& p) { writePngFile(p, indices, o); }, want,
                     PixelLayout{8, transparent}});
  }
  return cases;
}

class PngReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PngReads, HandsOutTheFileSamplesAsBlueGreenRedAlpha) { expectReads(GetParam(), tint::kPngFormat); }

// The case names become part of the test names, where GoogleTest takes letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Layouts, PngReads, ::testing::ValuesIn(pngCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

// One good file is damaged in different ways, each leaving the parts before the damage intact so
// that the expected check is the one that fails. In a PNG file the signature fills bytes 0 to 7,
// and IHDR has its length at 8, type at 12, data at 16 and CRC at 29.
TEST(PngRefuses, DamageWithItsReasonAndLibpngsWords) {
  using tint::Refusal;
  ScratchDir dir;
  writePngFile(dir.file("x"), asymmetricSamples(12, 10, 3, 8));
  const std::string png = readFile(dir.file("x"));
  std::string badCrc = png;
  badCrc[29] ^= 1;  // IHDR's CRC
  std::string badData = png;
  // The file ends with 12 bytes of IEND, preceded by the 4 of IDAT's CRC. Twenty from the end is
  // thus the first byte of the checksum that closes the zlib stream, hence zlib's words "incorrect
  // data check".
  badData[png.size() - 20] ^= 0x55;  // inside IDAT: its CRC no longer matches
  std::string huge = png;            // IHDR width 30000 × height 30000, big-endian, CRC mended below
  // 7530h is 30000. The length 8 must be given, as the string would otherwise end at its first
  // zero byte.
  huge.replace(16, 8, std::string("\x00\x00\x75\x30\x00\x00\x75\x30", 8));
  // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  // With the old CRC left in place the file would be refused for that, before its size mattered.
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17));
  for (int i = 0; i < 4; ++i) huge[29 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
  // IEND has no data, so cutting 12 bytes (length, type and CRC) removes exactly that chunk.
  const struct {
    const char* name;
    std::string bytes;
    Refusal reason;
    const char* sentence;
  } bad[] = {
      {"bad IHDR CRC", badCrc, Refusal::DamagedImage, "PNG: IHDR: CRC error"},
      {"bad IDAT", badData, Refusal::DamagedImage, "PNG: IDAT: incorrect data check"},
      {"no IEND", png.substr(0, png.size() - 12), Refusal::DamagedImage, "PNG: file ends early"},
      {"signature only", png.substr(0, 8), Refusal::DamagedImage, "PNG: file ends early"},
      {"huge", huge, Refusal::PixelsOutsideFile, "it claims more pixels than the file can hold"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    writeFile(dir.file("bad"), b.bytes);
    EXPECT_EQ(refusalReading(dir.file("bad")), b.reason);
    EXPECT_EQ(refusalSentence(b.bytes), b.sentence);
  }
}

TEST(PngWrites, RgbOrRgbaOfTheRowsDepthNotInterlaced) {
  for (const PixelLayout layout : {PixelLayout{8, false}, PixelLayout{16, true}}) {
    SCOPED_TRACE(layout.depth);
    tint::MemorySink sink;
    const auto writer = tint::createImage(sink, tint::kPngFormat, tint::ImageHeader{3, 2, layout, ""});
    // Two rows of three pixels: 18 bytes at 8-bit RGB, 48 at 16-bit RGBA.
    const std::vector<std::uint8_t> rows(static_cast<std::size_t>(2 * 3 * layout.bytesPerPixel()), 7);
    writer->writeRows(rows.data(), 2);
    writer->finish();
    // IHDR: bit depth at byte 24, colour type at 25, interlace method at 28.
    const std::string& file = sink.bytes();
    EXPECT_EQ(file[24], layout.depth);
    EXPECT_EQ(file[25], layout.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(file[28], PNG_INTERLACE_NONE);
  }
}

// The reader takes a profile of the largest size the writer writes and a
// little more (its chunk compressed, its name); beyond that libpng leaves
// it out, by the limit the reader sets itself rather than libpng's own.
TEST(PngProfiles, TheReaderTakesWhatTheWriterWritesAndLeavesOutMore) {
  const std::string rgb = rgbProfileBytes();
  if (rgb.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  const auto largest = static_cast<std::size_t>(tint::kPngFormat.limits.largestProfile);
  EXPECT_GT(largest, std::size_t{8000000});  // more than libpng's default limit
  ScratchDir dir;
  // The second size is 128 KiB over the largest, more than the reader's allowance for the chunk's
  // other bytes.
  for (const std::size_t bytes : {largest, largest + (std::size_t{1} << 17)}) {
    SCOPED_TRACE(bytes);
    PngOptions o;
    o.iccProfile = profileOfSize(rgb, bytes);
    writePngFile(dir.file("x.png"), asymmetricSamples(5, 4, 3, 8), o);
    const auto reader = tint::openImage(dir.file("x.png"));
    if (bytes == largest) {
      // Compared inside EXPECT_TRUE, so that a failure does not print two profiles of several
      // megabytes.
      EXPECT_TRUE(reader->iccProfile() == o.iccProfile);
    } else {
      // The file still opens: an oversized profile costs the picture its profile, not its pixels,
      // and the reader reports both the loss and the reason.
      EXPECT_EQ(reader->iccProfile(), "");
      EXPECT_TRUE(reader->iccProfileLeftOut());
      EXPECT_NE(reader->iccProfileLeftOutReason().find("exceeds application limits"), std::string::npos)
          << reader->iccProfileLeftOutReason();
    }
  }
}

// A profile libpng will not write (its header's length is not the
// profile's) is left out by the writer, which says libpng's words.
TEST(PngProfiles, AProfileLibpngRefusesToWriteIsLeftOutAndSaid) {
  const std::string rgb = rgbProfileBytes();
  if (rgb.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  const std::string wrongLength = rgb + std::string(4, '\0');  // its header says 580 bytes (244h)
  // The expected message contains 244h, which is 580 in decimal. An installed profile of another
  // size would make that text wrong, so the test stops here.
  ASSERT_EQ(rgb.size(), 580u);
  tint::MemorySink sink;
  const auto writer = tint::createImage(sink, tint::kPngFormat, tint::ImageHeader{3, 2, PixelLayout{}, wrongLength});
  const std::vector<std::uint8_t> rows(18, 7);
  writer->writeRows(rows.data(), 2);
  writer->finish();
  // Checked with ASSERT because the next line reads the first entry.
  ASSERT_EQ(writer->leftOut().size(), 1u);
  EXPECT_EQ(writer->leftOut()[0], "the ICC profile (" + std::to_string(wrongLength.size()) +
                                      " bytes) is left out: libpng refuses to write it (profile 'ICC profile': 244h: "
                                      "length does not match profile)");
  // The picture was written and decodes, without a profile.
  EXPECT_EQ(decodeBytes(sink.bytes()).profile, "");
}

}  // namespace
