// TIFF files (image/tiff.h): every layout read as libtiff stores it (extra
// samples and associated alpha among them), unsupported and damaged files
// refused with their reasons, the writer's compression and associated
// alpha. (A damaged profile tag: formats_test, with every format's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
  // `alphaAt`: which sample is alpha (the last when there is one, unless
  // said otherwise), or -1 for none.
  const auto tiff = [&](const char* name, const Samples& s, TiffOptions o, int alphaAt) {
    const int depth = s.depth;
    const int colours = s.channels <= 2 ? 1 : 3;
    if (colours == 1) o.photometric = o.photometric == PHOTOMETRIC_RGB ? PHOTOMETRIC_MINISBLACK : o.photometric;
    const std::uint16_t most = depth == 16 ? 65535 : 255;
    const bool white = o.photometric == PHOTOMETRIC_MINISWHITE;
    auto grey = [white, most](std::uint16_t v) { return white ? static_cast<std::uint16_t>(most - v) : v; };
    std::vector<std::uint16_t> want;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        if (colours == 1) {
          want.insert(want.end(), 3, grey(s.at(x, y, 0)));
        } else {
          want.insert(want.end(), {s.at(x, y, 2), s.at(x, y, 1), s.at(x, y, 0)});
        }
        if (alphaAt >= 0) want.push_back(s.at(x, y, alphaAt));
      }
    }
    const bool associated =
        alphaAt >= 0 &&
        (o.extraSamples.empty() ? o.extraSample : o.extraSamples[static_cast<std::size_t>(alphaAt - colours)]) ==
            EXTRASAMPLE_ASSOCALPHA;
    if (associated) unassociate(want, depth);
    cases.push_back(
        {name, [s, o](const std::string& p) { writeTiffFile(p, s, o); }, want, PixelLayout{depth, alphaAt >= 0}});
  };
  const auto layout = [&](const char* name, int channels, int depth, TiffOptions o) {
    tiff(name, asymmetricSamples(37, 21, channels, depth), o, channels == 2 || channels == 4 ? channels - 1 : -1);
  };
  TiffOptions o;
  layout("rgb8", 3, 8, o);
  layout("rgb16", 3, 16, o);
  o.rowsPerStrip = 21;
  layout("rgb8_one_strip", 3, 8, o);
  o = {};
  o.compression = COMPRESSION_LZW;
  layout("rgb8_lzw", 3, 8, o);
  o.predictor = PREDICTOR_HORIZONTAL;
  o.bigEndian = true;
  layout("rgb16_lzw_predictor_big_endian", 3, 16, o);
  o = {};
  o.compression = COMPRESSION_ADOBE_DEFLATE;
  o.predictor = PREDICTOR_HORIZONTAL;
  layout("rgb8_deflate_predictor", 3, 8, o);
  o.compression = COMPRESSION_DEFLATE;
  layout("rgba16_deflate", 4, 16, o);
  o = {};
  o.compression = COMPRESSION_PACKBITS;
  layout("rgb16_packbits", 3, 16, o);
  layout("rgba8_packbits", 4, 8, o);
  o = {};
  o.planar = true;
  layout("rgb8_planar", 3, 8, o);
  o.compression = COMPRESSION_LZW;
  o.rowsPerStrip = 8;
  layout("rgba16_planar_lzw", 4, 16, o);
  o = {};
  o.tile = 16;
  layout("rgb8_tiled", 3, 8, o);
  o.planar = true;
  o.compression = COMPRESSION_ADOBE_DEFLATE;
  layout("rgba16_tiled_planar_deflate", 4, 16, o);
  o = {};
  layout("grey8", 1, 8, o);
  layout("grey_alpha16", 2, 16, o);
  o.photometric = PHOTOMETRIC_MINISWHITE;
  layout("grey16_white_is_zero", 1, 16, o);
  o.extraSample = EXTRASAMPLE_ASSOCALPHA;
  layout("grey_alpha8_white_is_zero_associated", 2, 8, o);
  // Associated alpha: the colour handed out unassociated, for sound
  // samples (colours at most their alpha) and others (the full level).
  o = {};
  o.extraSample = EXTRASAMPLE_ASSOCALPHA;
  tiff("rgba8_associated", premultipliedSamples(37, 21, 4, 8), o, 3);
  o.planar = true;
  layout("rgba16_associated_planar", 4, 16, o);
  o.planar = false;
  o.tile = 16;
  tiff("grey_alpha16_associated_tiled", premultipliedSamples(37, 21, 2, 16), o, 1);
  // Extra samples that are not alpha are left out: unspecified ones, and
  // any the file says nothing of; the first marked as alpha is the alpha.
  o = {};
  o.extraSample = EXTRASAMPLE_UNSPECIFIED;
  tiff("rgb8_unspecified_extra", asymmetricSamples(37, 21, 4, 8), o, -1);
  o.planar = true;
  tiff("rgb16_unspecified_extra_planar", asymmetricSamples(37, 21, 4, 16), o, -1);
  o = {};
  o.extraSamplesTag = false;
  tiff("rgb8_extra_without_tag", asymmetricSamples(37, 21, 4, 8), o, -1);
  tiff("grey16_extra_without_tag", asymmetricSamples(37, 21, 2, 16), o, -1);
  o = {};
  o.extraSamples = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA};
  tiff("rgb8_unspecified_then_two_alphas", asymmetricSamples(37, 21, 6, 8), o, 4);
  o.extraSamples = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_ASSOCALPHA};
  o.tile = 16;
  o.planar = true;
  tiff("rgb16_unspecified_then_associated_tiled_planar", asymmetricSamples(37, 21, 5, 16), o, 4);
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

// Every strip, compressed side by side with the others, decodes on its own
// to exactly its rows as TIFF stores them (red, green, blue, alpha; alpha
// unassociated here), the last strip shorter than the others among them;
// the file is the same bytes on one core and on three.
TEST(TiffWrites, EveryStripDecodesToItsRowsTheSameOnEveryCore) {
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
    const std::vector<std::uint16_t>& want = s.values;  // the file's samples, as TIFF stores them
    writeFile(dir.file("ours.tif"), ours);
    TIFF* tiff = TIFFOpen(dir.file("ours.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::size_t rowSamples = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.channels);
    const std::size_t sampleBytes = static_cast<std::size_t>(shape.depth / 8);
    const tstrile_t strips = TIFFNumberOfStrips(tiff);
    EXPECT_EQ(strips, (static_cast<std::uint32_t>(shape.height) + rowsPerStrip - 1) / rowsPerStrip);
    for (tstrile_t k = 0; k < strips; ++k) {
      const std::size_t first = std::size_t{k} * rowsPerStrip;
      const std::size_t rows = std::min<std::size_t>(rowsPerStrip, static_cast<std::size_t>(shape.height) - first);
      // Room for more than the strip should hold: a strip that holds more
      // or fewer bytes than its rows shows in the count.
      std::vector<unsigned char> strip((rows + 1) * rowSamples * sampleBytes);
      ASSERT_EQ(TIFFReadEncodedStrip(tiff, k, strip.data(), static_cast<tmsize_t>(strip.size())),
                static_cast<tmsize_t>(rows * rowSamples * sampleBytes))
          << "strip " << k;
      std::vector<std::uint16_t> got(rows * rowSamples);
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (shape.depth == 16) {
          std::memcpy(&got[i], strip.data() + 2 * i, 2);
        } else {
          got[i] = strip[i];
        }
      }
      const auto from = want.begin() + static_cast<std::ptrdiff_t>(first * rowSamples);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), from, from + static_cast<std::ptrdiff_t>(got.size())))
          << "strip " << k;
    }
    TIFFClose(tiff);
  }
}

// Alpha stored associated stays so: the output says ExtraSamples = 1 and
// holds the colours multiplied again, which for an image corrected by the
// identity are the input's own samples; alpha stored unassociated stays
// unassociated.
TEST(TiffWrites, AssociatedAlphaStaysAssociated) {
  for (const int depth : {8, 16}) {
    for (const std::uint16_t kind : {std::uint16_t{EXTRASAMPLE_ASSOCALPHA}, std::uint16_t{EXTRASAMPLE_UNASSALPHA}}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, extra sample " + std::to_string(kind));
      ScratchDir dir;
      TiffOptions o;
      o.extraSample = kind;
      const Samples s = premultipliedSamples(29, 11, 4, depth);
      writeTiffFile(dir.file("in.tif"), s, o);
      tint::correctImage(dir.file("in.tif"), dir.file("out.tif"), tint::identityModel());
      TIFF* tiff = TIFFOpen(dir.file("out.tif").c_str(), "r");
      ASSERT_NE(tiff, nullptr);
      std::uint16_t count = 0;
      std::uint16_t* kinds = nullptr;
      ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds), 1);
      ASSERT_EQ(count, 1);
      EXPECT_EQ(kinds[0], kind);
      std::vector<std::uint16_t> stored;
      std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
      for (std::uint32_t y = 0; y < 11; ++y) {
        ASSERT_GE(TIFFReadScanline(tiff, row.data(), y, 0), 0);
        for (std::size_t i = 0; i < 29 * 4; ++i) {
          std::uint16_t v = row[i];
          if (depth == 16) std::memcpy(&v, row.data() + 2 * i, 2);
          stored.push_back(v);
        }
      }
      TIFFClose(tiff);
      EXPECT_EQ(stored, s.values);
    }
  }
}

}  // namespace
