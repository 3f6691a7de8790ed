// tintapply's correction (apply.h) and the fit's pair (pair.h) on files of
// every format: the output written in the format of its name, one
// parameter file whatever the lossless format, 16-bit samples corrected
// exactly where the output keeps them, alpha and ICC profiles carried where
// the format holds them, either row order giving the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apply/apply.h"
#include "encoders.h"
#include "fit/fit.h"
#include "fixtures.h"
#include "image/bmp.h"
#include "image/formats.h"
#include "image/jpeg.h"
#include "image/pair.h"
#include "image/png.h"
#include "image/sample.h"
#include "image/tiff.h"
#include "image/webp.h"
#include "model/params.h"
#include "pictures.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::PixelLayout;

TEST(CorrectsByName, TheExtensionInAnyCasePicksTheFormatAndEveryOtherNameIsBmp) {
  const tint::ImageFormat &bmp = tint::kBmpFormat, &png = tint::kPngFormat, &tiff = tint::kTiffFormat,
                          &jpeg = tint::kJpegFormat, &webp = tint::kWebpFormat;
  const struct {
    const char* name;
    const tint::ImageFormat& format;
  } names[] = {{"out.png", png},   {"OUT.PNG", png},  {"a.b.Png", png},   {"out.tif", tiff},  {"out.TIFF", tiff},
               {"out.tiff", tiff}, {"out.jpg", jpeg}, {"out.JPEG", jpeg}, {"out.jpeg", jpeg}, {"out.webp", webp},
               {"OUT.WebP", webp}, {"out.bmp", bmp},  {"out", bmp},       {"out.txt", bmp},   {"out.png.bmp", bmp},
               {"png", bmp},       {"out.jpgx", bmp}, {"out.web", bmp},   {".tif", tiff}};
  const tint::CoefficientTable table = cornerTables()[0].second;
  ScratchDir dir;
  const int width = 33, height = 17;
  writeFile(dir.file("in.bmp"), makeBmp(width, height, asymmetricPixels(width, height)));
  tint::correctImage(dir.file("in.bmp"), dir.file("want.bmp"), table);
  const std::string want = readFile(dir.file("want.bmp"));
  const Decoded wantPixels = decode(dir.file("want.bmp"));
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(&tint::outputFormatOf(n.name), &n.format);
    tint::correctImage(dir.file("in.bmp"), dir.file(n.name), table);
    const Decoded got = decode(dir.file(n.name));
    EXPECT_EQ(got.format, &n.format);
    EXPECT_EQ(got.layout, PixelLayout{});
    if (&n.format == &bmp) {
      EXPECT_EQ(readFile(dir.file(n.name)), want);
    } else if (&n.format == &jpeg) {
      ASSERT_EQ(got.samples.size(), wantPixels.samples.size());
      double total = 0;
      for (std::size_t i = 0; i < got.samples.size(); ++i) {
        total += std::abs(double(got.samples[i]) - wantPixels.samples[i]);
      }
      EXPECT_LT(total / static_cast<double>(got.samples.size()), 4.0);
    } else {
      EXPECT_EQ(got.samples, wantPixels.samples);
    }
  }
}

// ---- one parameter file whatever the format -------------------------------------

TEST(SamePixels, EveryLosslessFormatGivesTheSameParameterFileByteForByte) {
  const int width = 41, height = 23;
  const Samples ref = asymmetricSamples(width, height, 4, 8);
  Samples obj = ref;
  for (std::size_t i = 0; i < obj.values.size(); ++i)
    obj.values[i] = static_cast<std::uint16_t>((obj.values[i] * 7 + 30 + i % 5) % 256);
  for (int y = 3; y < 6; ++y) {  // a masked block in the object image
    for (int x = 4; x < 9; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * width + x) * 4);
      obj.values[at] = 0, obj.values[at + 1] = 255, obj.values[at + 2] = 0;
    }
  }
  const auto rgb = [](const Samples& s) {
    Samples out{s.width, s.height, 3, 8, {}};
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      if (i % 4 != 3) out.values.push_back(s.values[i]);
    }
    return out;
  };
  const auto bmp = [&](const Samples& s, const std::string& p) {
    std::vector<Rgb> pixels;
    for (std::size_t i = 0; i < s.values.size(); i += 4) {
      pixels.push_back({static_cast<std::uint8_t>(s.values[i]), static_cast<std::uint8_t>(s.values[i + 1]),
                        static_cast<std::uint8_t>(s.values[i + 2])});
    }
    writeFile(p, makeBmp(s.width, s.height, pixels));
  };
  TiffOptions lzw, deflate, tiled;
  lzw.compression = COMPRESSION_LZW;
  deflate.compression = COMPRESSION_ADOBE_DEFLATE;
  deflate.predictor = PREDICTOR_HORIZONTAL;
  tiled.tile = 16;
  PngOptions interlaced, rgba;
  interlaced.interlaced = true;
  rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  WebpOptions lossless;
  lossless.lossless = true;
  lossless.exact = true;
  const std::vector<std::pair<const char*, std::function<void(const Samples&, const std::string&)>>> encodings = {
      {"bmp", bmp},
      {"png rgb", [&](const Samples& s, const std::string& p) { writePngFile(p, rgb(s)); }},
      {"png rgba", [&](const Samples& s, const std::string& p) { writePngFile(p, s, rgba); }},
      {"png interlaced", [&](const Samples& s, const std::string& p) { writePngFile(p, rgb(s), interlaced); }},
      {"tiff", [&](const Samples& s, const std::string& p) { writeTiffFile(p, rgb(s)); }},
      {"tiff lzw", [&](const Samples& s, const std::string& p) { writeTiffFile(p, rgb(s), lzw); }},
      {"tiff deflate", [&](const Samples& s, const std::string& p) { writeTiffFile(p, rgb(s), deflate); }},
      {"tiff rgba", [&](const Samples& s, const std::string& p) { writeTiffFile(p, s); }},
      {"tiff tiled", [&](const Samples& s, const std::string& p) { writeTiffFile(p, rgb(s), tiled); }},
      {"webp lossless", [&](const Samples& s, const std::string& p) { writeWebpFile(p, rgb(s), lossless); }},
      {"webp lossless rgba", [&](const Samples& s, const std::string& p) { writeWebpFile(p, s, lossless); }},
  };
  ScratchDir dir;
  std::string want;
  for (const auto& [name, encode] : encodings) {
    SCOPED_TRACE(name);
    encode(ref, dir.file("ref"));
    encode(obj, dir.file("obj"));
    tint::SamplePair pair = tint::readSamplePair(dir.file("ref"), dir.file("obj"));
    tint::writeParams(dir.file("params.csv"), tint::fitCoefficients(std::move(pair.reference), std::move(pair.object)));
    const std::string got = readFile(dir.file("params.csv"));
    if (want.empty()) want = got;
    EXPECT_EQ(got, want);
  }
}

// ---- 16-bit samples -----------------------------------------------------------------

// Rounded to nearest, halves away from zero, as defined (not as coded).
double roundHalfAway(double v) {
  const double whole = std::trunc(v);
  return std::fabs(v - whole) >= 0.5 ? whole + std::copysign(1.0, v) : whole;
}

// The model written out from its definition at a 16-bit input, to an output
// of largest sample `most`: each sample divided by 65535, the ten terms
// multiplied out from the left and summed in term order, times `most`,
// rounded, clamped; not-a-number 0.
std::uint16_t referenceSample(const tint::CoefficientTable& c, std::size_t ch, int red, int green, int blue,
                              double most) {
  const double r = red / 65535.0, g = green / 65535.0, b = blue / 65535.0;
  const double s = c[0 + ch] * r + c[3 + ch] * r * r + c[6 + ch] * r * r * r + c[9 + ch] * g + c[12 + ch] * g * g +
                   c[15 + ch] * g * g * g + c[18 + ch] * b + c[21 + ch] * b * b + c[24 + ch] * b * b * b + c[27 + ch];
  const double v = s * most;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= most) return static_cast<std::uint16_t>(most);
  return static_cast<std::uint16_t>(roundHalfAway(v));
}

TEST(Correction16, EverySampleMatchesTheModelEvaluatedFromItsDefinition) {
  // 256 × 256 pixels whose samples run over the whole 16-bit range in
  // uneven steps, both ends included, with alpha.
  Samples s{256, 256, 4, 16, {}};
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const auto v = [](int k) {
        return static_cast<std::uint16_t>(k == 255 ? 65535 : (k * 257 + (k * k) % 251) % 65536);
      };
      s.values.insert(s.values.end(), {v(x), v(y), v((x * 7 + y * 13) % 256), static_cast<std::uint16_t>(x * 256 + y)});
    }
  }
  PngOptions rgba;
  rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  ScratchDir dir;
  writePngFile(dir.file("in.png"), s, rgba);
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    for (const tint::ImageFormat* format : tint::imageFormats()) {
      const std::string out = "out" + std::string(tint::extensionsOf(*format).front());
      SCOPED_TRACE(out);
      tint::correctImage(dir.file("in.png"), dir.file(out), table);
      if (format == &tint::kJpegFormat) continue;  // lossy: only that it is written
      const Decoded d = decode(dir.file(out));
      const bool deep = d.layout.depth == 16;
      EXPECT_EQ(deep, format->limits.sixteenBits);
      EXPECT_EQ(d.layout.alpha, format->limits.alpha);
      const auto channels = static_cast<std::size_t>(d.layout.channels());
      int mismatches = 0;
      for (std::size_t p = 0; p < s.values.size() / 4; ++p) {
        const std::uint16_t* in = &s.values[4 * p];
        for (std::size_t ch = 0; ch < 3; ++ch) {
          const std::uint16_t want = referenceSample(table, ch, in[0], in[1], in[2], deep ? 65535.0 : 255.0);
          if (d.samples[channels * p + 2 - ch] != want && ++mismatches <= 3) {
            ADD_FAILURE() << "pixel " << p << " channel " << ch << ": " << d.samples[channels * p + 2 - ch] << " want "
                          << want;
          }
        }
        const std::uint16_t alpha = deep ? in[3] : tint::wordToByte(in[3]);
        if (d.layout.alpha && d.samples[channels * p + 3] != alpha && ++mismatches <= 3)
          ADD_FAILURE() << "alpha of " << p;
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(Correction16, EightBitSamplesWrittenAsSixteenGiveTheEightBitCorrection) {
  // v and v·257 are the same point of the 0..1 scale: an 8-bit output of
  // either input is the same file.
  const tint::CoefficientTable table = cornerTables()[0].second;
  const Samples bytes = asymmetricSamples(19, 11, 3, 8);
  Samples words = bytes;
  words.depth = 16;
  for (std::uint16_t& v : words.values) v = static_cast<std::uint16_t>(v * 257);
  ScratchDir dir;
  writePngFile(dir.file("8.png"), bytes);
  writePngFile(dir.file("16.png"), words);
  tint::correctImage(dir.file("8.png"), dir.file("8.bmp"), table);
  tint::correctImage(dir.file("16.png"), dir.file("16.bmp"), table);
  EXPECT_EQ(readFile(dir.file("8.bmp")), readFile(dir.file("16.bmp")));
}

// ---- alpha and ICC profiles -----------------------------------------------------------

TEST(Alpha, IsCopiedIntoTheFormatsThatHoldItAndLeftOutOfTheOthers) {
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const Samples s = asymmetricSamples(23, 13, 4, depth);
    PngOptions rgba;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    ScratchDir dir;
    writePngFile(dir.file("in.png"), s, rgba);
    for (const tint::ImageFormat* format : tint::imageFormats()) {
      const std::string out = "out" + std::string(tint::extensionsOf(*format).front());
      SCOPED_TRACE(out);
      tint::correctImage(dir.file("in.png"), dir.file(out), cornerTables()[0].second);
      const Decoded d = decode(dir.file(out));
      ASSERT_EQ(d.layout.alpha, format->limits.alpha);
      if (!d.layout.alpha) continue;
      for (std::size_t p = 0; p < s.values.size() / 4; ++p) {
        const std::uint16_t alpha = s.values[4 * p + 3];
        ASSERT_EQ(d.samples[4 * p + 3], d.layout.depth == depth ? alpha : tint::wordToByte(alpha)) << p;
      }
    }
  }
}

TEST(IccProfile, AnEmbeddedProfileIsCarriedUnchangedIntoEveryFormatThatHoldsOne) {
  const std::string profile = rgbProfileBytes();
  if (profile.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  ScratchDir dir;
  const Samples s = asymmetricSamples(17, 9, 3, 8);
  PngOptions png;
  png.iccProfile = profile;
  TiffOptions tiff;
  tiff.iccProfile = profile;
  JpegOptions jpeg;
  jpeg.iccProfile = profile;
  WebpOptions webp;
  webp.iccProfile = profile;
  writePngFile(dir.file("in.png"), s, png);
  writeTiffFile(dir.file("in.tif"), s, tiff);
  writeJpegFile(dir.file("in.jpg"), s, jpeg);
  writeWebpFile(dir.file("in.webp"), s, webp);
  for (const char* in : {"in.png", "in.tif", "in.jpg", "in.webp"}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(decode(dir.file(in)).profile, profile);
    for (const tint::ImageFormat* format : tint::imageFormats()) {
      const std::string out = "out" + std::string(tint::extensionsOf(*format).front());
      SCOPED_TRACE(out);
      tint::correctImage(dir.file(in), dir.file(out), cornerTables()[0].second);
      EXPECT_EQ(decode(dir.file(out)).profile, format->limits.largestProfile > 0 ? profile : "");
    }
  }
  // A grey picture's grey profile does not describe the RGB output.
  std::string greyProfile = profile;
  greyProfile.replace(16, 4, "GRAY");
  PngOptions grey;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  writeTiffFile(dir.file("grey.tif"), asymmetricSamples(5, 4, 1, 8), [&] {
    TiffOptions t;
    t.photometric = PHOTOMETRIC_MINISBLACK;
    t.iccProfile = greyProfile;
    return t;
  }());
  EXPECT_EQ(decode(dir.file("grey.tif")).profile, greyProfile);
  tint::correctImage(dir.file("grey.tif"), dir.file("grey_out.tif"), tint::identityModel());
  EXPECT_EQ(decode(dir.file("grey_out.tif")).profile, "");
}

// ---- row order -----------------------------------------------------------------------------

TEST(RowOrder, TopDownInputsMakeTheSameBmpAndBmpInputsTheSameOtherFiles) {
  const tint::CoefficientTable table = cornerTables()[0].second;
  for (const int width : {61, 64}) {  // BMP rows with and without pad bytes
    SCOPED_TRACE(width);
    ScratchDir dir;
    const int height = 45;
    const Samples s = asymmetricSamples(width, height, 3, 8);
    std::vector<Rgb> pixels;
    for (std::size_t i = 0; i < s.values.size(); i += 3) {
      pixels.push_back({static_cast<std::uint8_t>(s.values[i]), static_cast<std::uint8_t>(s.values[i + 1]),
                        static_cast<std::uint8_t>(s.values[i + 2])});
    }
    writeFile(dir.file("in.bmp"), makeBmp(width, height, pixels));
    writePngFile(dir.file("in.png"), s);
    tint::correctImage(dir.file("in.bmp"), dir.file("bmp.bmp"), table);
    tint::correctImage(dir.file("in.png"), dir.file("png.bmp"), table);
    EXPECT_EQ(readFile(dir.file("png.bmp")), readFile(dir.file("bmp.bmp")));
    tint::correctImage(dir.file("in.bmp"), dir.file("bmp.png"), table);
    tint::correctImage(dir.file("in.png"), dir.file("png.png"), table);
    EXPECT_EQ(readFile(dir.file("png.png")), readFile(dir.file("bmp.png")));
  }
}

}  // namespace
