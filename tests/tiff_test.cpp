// TIFF files (image/tiff.h): every layout read as libtiff stores it,
// unsupported and damaged files refused with their reasons, the writer's
// compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apply/apply.h"
#include "encoders.h"
#include "image/tiff.h"
#include "image/writer.h"
#include "model/model.h"
#include "pictures.h"
#include "platform/sink.h"
#include "platform/threads.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::PixelLayout;

std::vector<ReadCase> tiffCases() {
  std::vector<ReadCase> cases;
  const auto tiff = [&](const char* name, int channels, int depth, TiffOptions o) {
    const Samples s = asymmetricSamples(37, 21, channels, depth);
    const bool alpha = channels == 2 || channels == 4;
    if (channels <= 2) o.photometric = o.photometric == PHOTOMETRIC_RGB ? PHOTOMETRIC_MINISBLACK : o.photometric;
    const std::uint16_t most = depth == 16 ? 65535 : 255;
    const bool white = o.photometric == PHOTOMETRIC_MINISWHITE;
    auto grey = [white, most](std::uint16_t v) { return white ? static_cast<std::uint16_t>(most - v) : v; };
    cases.push_back({name, [s, o](const std::string& p) { writeTiffFile(p, s, o); }, handedOut(s, alpha, grey),
                     PixelLayout{depth, alpha}});
  };
  TiffOptions o;
  tiff("rgb8", 3, 8, o);
  tiff("rgb16", 3, 16, o);
  o.rowsPerStrip = 21;
  tiff("rgb8_one_strip", 3, 8, o);
  o = {};
  o.compression = COMPRESSION_LZW;
  tiff("rgb8_lzw", 3, 8, o);
  o.predictor = PREDICTOR_HORIZONTAL;
  o.bigEndian = true;
  tiff("rgb16_lzw_predictor_big_endian", 3, 16, o);
  o = {};
  o.compression = COMPRESSION_ADOBE_DEFLATE;
  o.predictor = PREDICTOR_HORIZONTAL;
  tiff("rgb8_deflate_predictor", 3, 8, o);
  o.compression = COMPRESSION_DEFLATE;
  tiff("rgba16_deflate", 4, 16, o);
  o = {};
  o.compression = COMPRESSION_PACKBITS;
  tiff("rgb16_packbits", 3, 16, o);
  tiff("rgba8_packbits", 4, 8, o);
  o = {};
  o.planar = true;
  tiff("rgb8_planar", 3, 8, o);
  o.compression = COMPRESSION_LZW;
  o.rowsPerStrip = 8;
  tiff("rgba16_planar_lzw", 4, 16, o);
  o = {};
  o.tile = 16;
  tiff("rgb8_tiled", 3, 8, o);
  o.planar = true;
  o.compression = COMPRESSION_ADOBE_DEFLATE;
  tiff("rgba16_tiled_planar_deflate", 4, 16, o);
  o = {};
  tiff("grey8", 1, 8, o);
  tiff("grey_alpha16", 2, 16, o);
  o.photometric = PHOTOMETRIC_MINISWHITE;
  tiff("grey16_white_is_zero", 1, 16, o);
  o.extraSample = EXTRASAMPLE_ASSOCALPHA;
  tiff("grey_alpha8_white_is_zero", 2, 8, o);
  return cases;
}

class TiffReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TiffReads, HandsOutTheFileSamplesAsBlueGreenRedAlpha) { expectReads(GetParam(), tint::kTiffFormat); }

INSTANTIATE_TEST_SUITE_P(Layouts, TiffReads, ::testing::ValuesIn(tiffCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

TEST(TiffRefuses, UnsupportedAndDamagedFilesWithTheirReasons) {
  using tint::Refusal;
  ScratchDir dir;
  const auto tiffFile = [&](const Samples& s, TiffOptions o) {
    writeTiffFile(dir.file("x"), s, o);
    return readFile(dir.file("x"));
  };
  TiffOptions cmyk, signedSamples;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  signedSamples.sampleFormat = SAMPLEFORMAT_INT;
  const std::string palette = [&] {
    TIFF* t = TIFFOpen(dir.file("x").c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(PHOTOMETRIC_PALETTE));
    std::vector<std::uint16_t> map(256, 0);
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    std::vector<unsigned char> row(4, 1);
    for (std::uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
    return readFile(dir.file("x"));
  }();
  const std::string tiff = tiffFile(asymmetricSamples(12, 10, 3, 8), {});
  const std::uint32_t directory = getU32(tiff, 4);
  std::string huge = tiff;  // ImageWidth is the first entry of the directory at the end
  ASSERT_EQ(static_cast<unsigned char>(tiff[directory + 2]), 0);  // tag 256, little-endian
  ASSERT_EQ(static_cast<unsigned char>(tiff[directory + 3]), 1);
  huge[directory + 2 + 8] = '\x30';  // the value: 12 → 0x7530 = 30000
  huge[directory + 2 + 9] = '\x75';
  // StripOffsets (273): the first strip said to lie past the end.
  // Compression (259): JPEG (7), which libtiff may or may not decode here.
  std::string stripOutside = tiff, jpegCompressed = tiff;
  const int entries = static_cast<unsigned char>(tiff[directory]) | static_cast<unsigned char>(tiff[directory + 1])
                                                                        << 8;
  for (int e = 0; e < entries; ++e) {
    const std::size_t at = directory + 2 + 12 * static_cast<std::size_t>(e);
    const int tag = static_cast<unsigned char>(tiff[at]) | static_cast<unsigned char>(tiff[at + 1]) << 8;
    if (tag == 273) putU32(stripOutside, getU32(tiff, at + 8), static_cast<std::uint32_t>(tiff.size() + 1000));
    if (tag == 259) putU16(jpegCompressed, at + 8, 7);
  }
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Refusal> reasons;  // any of these
  } bad[] = {
      {"palette", palette, {Refusal::UnsupportedColourSpace}},
      {"cmyk", tiffFile(asymmetricSamples(6, 4, 4, 8), cmyk), {Refusal::UnsupportedColourSpace}},
      {"signed samples", tiffFile(asymmetricSamples(6, 4, 3, 8), signedSamples), {Refusal::UnsupportedSampleDepth}},
      {"JPEG compression", jpegCompressed, {Refusal::UnsupportedCompression}},
      {"two extra samples", tiffFile(asymmetricSamples(6, 4, 5, 8), {}), {Refusal::UnsupportedLayout}},
      {"huge", huge, {Refusal::PixelsOutsideFile, Refusal::DamagedImage}},
      {"strip outside", stripOutside, {Refusal::DamagedImage}},
      {"header only", tiff.substr(0, 8), {Refusal::DamagedImage}},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    writeFile(dir.file("bad"), b.bytes);
    const std::optional<Refusal> got = refusalReading(dir.file("bad"));
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(std::find(b.reasons.begin(), b.reasons.end(), *got), b.reasons.end()) << *got;
  }
  // libtiff's words come with the damage.
  EXPECT_EQ(refusalSentence(tiff.substr(0, 8)).rfind("TIFF: ", 0), 0u) << refusalSentence(tiff.substr(0, 8));
}

TEST(TiffRefuses, EveryProperPrefixOfAnLzwFile) {
  ScratchDir dir;
  TiffOptions lzw;
  lzw.compression = COMPRESSION_LZW;
  writeTiffFile(dir.file("a.tif"), asymmetricSamples(12, 10, 3, 16), lzw);
  expectEveryPrefixRefused(readFile(dir.file("a.tif")));
}

TEST(TiffWrites, DeflateWithTheHorizontalPredictor) {
  ScratchDir dir;
  writeFile(dir.file("in.bmp"), makeBmp(20, 9, asymmetricPixels(20, 9)));
  tint::correctImage(dir.file("in.bmp"), dir.file("out.tif"), tint::identityModel());
  TIFF* tiff = TIFFOpen(dir.file("out.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::uint16_t compression = 0, predictor = 0;
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor);
  TIFFClose(tiff);
  EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
  EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
}

std::string writtenByUs(const Samples& s) { return writtenBy(tint::kTiffFormat, s, 5); }

// Every strip of a file, as stored, and the rows a strip holds.
std::vector<std::string> rawStrips(const std::string& path, std::uint32_t& rowsPerStrip) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tiff, nullptr);
  if (tiff == nullptr) return {};
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  std::vector<std::string> strips;
  for (tstrile_t k = 0; k < TIFFNumberOfStrips(tiff); ++k) {
    std::string strip(static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, k)), '\0');
    EXPECT_EQ(TIFFReadRawStrip(tiff, k, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    strips.push_back(strip);
  }
  TIFFClose(tiff);
  return strips;
}

// The strips are compressed side by side, yet are the very bytes libtiff's
// own Deflate codec makes of the same rows (with zlib, as the writer asks),
// the last strip shorter than the others among them.
TEST(TiffWrites, TheStripsLibtiffsCodecMakesOnEveryCore) {
  ScratchDir dir;
  const struct {
    int width, height, channels, depth;
  } shapes[] = {{1, 1, 3, 8}, {7, 5, 4, 16}, {300, 1000, 3, 8}, {201, 433, 4, 16}, {100000, 3, 3, 8}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
    const Samples s = mixedSamples(shape.width, shape.height, shape.channels, shape.depth);
    std::string ours;
    {
      const tint::PretendCores cores(1);
      ours = writtenByUs(s);
    }
    {
      const tint::PretendCores cores(3);
      EXPECT_TRUE(writtenByUs(s) == ours) << "on three cores";
    }
    writeFile(dir.file("ours.tif"), ours);
    std::uint32_t rowsPerStrip = 0;
    const std::vector<std::string> strips = rawStrips(dir.file("ours.tif"), rowsPerStrip);
    TiffOptions o;
    o.compression = COMPRESSION_ADOBE_DEFLATE;
    o.predictor = PREDICTOR_HORIZONTAL;
    o.rowsPerStrip = static_cast<int>(rowsPerStrip);
    o.deflateWithZlib = true;
    writeTiffFile(dir.file("libtiff.tif"), s, o);
    std::uint32_t libtiffRows = 0;
    const std::vector<std::string> libtiffs = rawStrips(dir.file("libtiff.tif"), libtiffRows);
    ASSERT_EQ(strips.size(), libtiffs.size());
    for (std::size_t k = 0; k < strips.size(); ++k) EXPECT_TRUE(strips[k] == libtiffs[k]) << "strip " << k;
    EXPECT_EQ(decodeBytes(ours).samples, handedOut(s, shape.channels == 4, [](std::uint16_t v) { return v; }));
  }
}

}  // namespace
