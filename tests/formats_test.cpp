// Images of every format and layout read by content and written by name: the
// same pixels whatever the file, 16-bit samples corrected exactly, alpha and
// ICC profiles carried, damaged files refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apply/apply.h"
#include "encoders.h"
#include "fit/fit.h"
#include "fixtures.h"
#include "image/bmp.h"
#include "image/load.h"
#include "image/pair.h"
#include "image/reader.h"
#include "image/sample.h"
#include "image/writer.h"
#include "model/params.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::ImageFormat;
using tint::PixelLayout;

// Every row of a file as the reader hands it out, top line first, as 16-bit
// values whatever the depth; read in blocks of three rows.
struct Decoded {
  ImageFormat format;
  std::int64_t width, height;
  PixelLayout layout;
  std::string profile;
  std::vector<std::uint16_t> samples;  // blue, green, red (, alpha) per pixel
};

Decoded decode(const std::string& path) {
  const std::unique_ptr<tint::ImageReader> reader = tint::openImage(path);
  reader->setOrder(tint::RowOrder::TopLineFirst);
  Decoded d{reader->format(), reader->width(), reader->height(), reader->layout(), reader->iccProfile(), {}};
  const std::int64_t rowBytes = d.width * d.layout.bytesPerPixel();
  std::vector<std::uint16_t> block(static_cast<std::size_t>(3 * rowBytes / 2 + 2));
  auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
  while (const std::int64_t rows = reader->readRows(bytes, 3)) {
    for (std::int64_t i = 0; i < rows * d.width * d.layout.channels(); ++i) {
      d.samples.push_back(d.layout.depth == 16 ? block[static_cast<std::size_t>(i)] : bytes[i]);
    }
  }
  EXPECT_EQ(static_cast<std::int64_t>(d.samples.size()), d.width * d.height * d.layout.channels());
  return d;
}

// What a reader should hand out for file samples: blue, green, red, alpha.
std::vector<std::uint16_t> handedOut(const Samples& s, bool alpha,
                                     const std::function<std::uint16_t(std::uint16_t)>& grey) {
  std::vector<std::uint16_t> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.channels <= 2) {
        const std::uint16_t v = grey(s.at(x, y, 0));
        out.insert(out.end(), {v, v, v});
      } else {
        out.insert(out.end(), {s.at(x, y, 2), s.at(x, y, 1), s.at(x, y, 0)});
      }
      if (alpha) out.push_back(s.at(x, y, s.channels - 1));
    }
  }
  return out;
}

struct ReadCase {
  std::string name;
  std::function<void(const std::string&)> make;
  std::vector<std::uint16_t> want;
  PixelLayout layout;
  ImageFormat format;
  bool whole = false;
};

// GoogleTest prints a case by its name, not its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

std::vector<ReadCase> readCases() {
  std::vector<ReadCase> cases;
  const auto png = [&](const char* name, int channels, int depth, int type, bool interlaced = false) {
    const Samples s = asymmetricSamples(7, 5, channels, depth);
    PngOptions o;
    o.colourType = type;
    o.interlaced = interlaced;
    const bool alpha = channels == 2 || channels == 4;
    const int d = depth;
    auto grey = [d](std::uint16_t v) {  // 1, 2 and 4 bits become 8 by replicating the bits
      return d >= 8 ? v : static_cast<std::uint16_t>(v * 255 / ((1 << d) - 1));
    };
    cases.push_back({name, [s, o](const std::string& p) { writePngFile(p, s, o); }, handedOut(s, alpha, grey),
                     PixelLayout{depth == 16 ? 16 : 8, alpha}, ImageFormat::Png, interlaced});
  };
  png("png_rgb8", 3, 8, PNG_COLOR_TYPE_RGB);
  png("png_rgb16", 3, 16, PNG_COLOR_TYPE_RGB);
  png("png_rgba8", 4, 8, PNG_COLOR_TYPE_RGB_ALPHA);
  png("png_rgba16", 4, 16, PNG_COLOR_TYPE_RGB_ALPHA);
  png("png_grey8", 1, 8, PNG_COLOR_TYPE_GRAY);
  png("png_grey16", 1, 16, PNG_COLOR_TYPE_GRAY);
  png("png_grey_alpha8", 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA);
  png("png_grey_alpha16", 2, 16, PNG_COLOR_TYPE_GRAY_ALPHA);
  png("png_grey1", 1, 1, PNG_COLOR_TYPE_GRAY);
  png("png_grey2", 1, 2, PNG_COLOR_TYPE_GRAY);
  png("png_grey4", 1, 4, PNG_COLOR_TYPE_GRAY);
  png("png_rgb8_interlaced", 3, 8, PNG_COLOR_TYPE_RGB, true);
  png("png_rgba16_interlaced", 4, 16, PNG_COLOR_TYPE_RGB_ALPHA, true);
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
      const png_color& c = o.palette[i];
      want.insert(want.end(), {c.blue, c.green, c.red});
      if (transparent) want.push_back(i < 3 ? o.paletteAlpha[i] : 255);
    }
    cases.push_back({transparent ? "png_palette4_transparent" : "png_palette4",
                     [indices, o](const std::string& p) { writePngFile(p, indices, o); }, want,
                     PixelLayout{8, transparent}, ImageFormat::Png});
  }

  const auto tiff = [&](const char* name, int channels, int depth, TiffOptions o) {
    const Samples s = asymmetricSamples(37, 21, channels, depth);
    const bool alpha = channels == 2 || channels == 4;
    if (channels <= 2) o.photometric = o.photometric == PHOTOMETRIC_RGB ? PHOTOMETRIC_MINISBLACK : o.photometric;
    const std::uint16_t most = depth == 16 ? 65535 : 255;
    const bool white = o.photometric == PHOTOMETRIC_MINISWHITE;
    auto grey = [white, most](std::uint16_t v) { return white ? static_cast<std::uint16_t>(most - v) : v; };
    cases.push_back({name, [s, o](const std::string& p) { writeTiffFile(p, s, o); }, handedOut(s, alpha, grey),
                     PixelLayout{depth, alpha}, ImageFormat::Tiff});
  };
  TiffOptions o;
  tiff("tiff_rgb8", 3, 8, o);
  tiff("tiff_rgb16", 3, 16, o);
  o.rowsPerStrip = 21;
  tiff("tiff_rgb8_one_strip", 3, 8, o);
  o = {};
  o.compression = COMPRESSION_LZW;
  tiff("tiff_rgb8_lzw", 3, 8, o);
  o.predictor = PREDICTOR_HORIZONTAL;
  o.bigEndian = true;
  tiff("tiff_rgb16_lzw_predictor_big_endian", 3, 16, o);
  o = {};
  o.compression = COMPRESSION_ADOBE_DEFLATE;
  o.predictor = PREDICTOR_HORIZONTAL;
  tiff("tiff_rgb8_deflate_predictor", 3, 8, o);
  o.compression = COMPRESSION_DEFLATE;
  tiff("tiff_rgba16_deflate", 4, 16, o);
  o = {};
  o.compression = COMPRESSION_PACKBITS;
  tiff("tiff_rgb16_packbits", 3, 16, o);
  tiff("tiff_rgba8_packbits", 4, 8, o);
  o = {};
  o.planar = true;
  tiff("tiff_rgb8_planar", 3, 8, o);
  o.compression = COMPRESSION_LZW;
  o.rowsPerStrip = 8;
  tiff("tiff_rgba16_planar_lzw", 4, 16, o);
  o = {};
  o.tile = 16;
  tiff("tiff_rgb8_tiled", 3, 8, o);
  o.planar = true;
  o.compression = COMPRESSION_ADOBE_DEFLATE;
  tiff("tiff_rgba16_tiled_planar_deflate", 4, 16, o);
  o = {};
  tiff("tiff_grey8", 1, 8, o);
  tiff("tiff_grey_alpha16", 2, 16, o);
  o.photometric = PHOTOMETRIC_MINISWHITE;
  tiff("tiff_grey16_white_is_zero", 1, 16, o);
  o.extraSample = EXTRASAMPLE_ASSOCALPHA;
  tiff("tiff_grey_alpha8_white_is_zero", 2, 8, o);
  return cases;
}

class ReadsLayout : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsLayout, HandsOutTheFileSamplesAsBlueGreenRedAlpha) {
  const ReadCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("image");  // no extension: read by content
  c.make(path);
  const Decoded d = decode(path);
  EXPECT_EQ(d.format, c.format);
  EXPECT_EQ(d.layout, c.layout);
  EXPECT_EQ(d.samples, c.want);
  EXPECT_EQ(tint::openImage(path)->holdsWholeImage(), c.whole);

  // Read whole into planes: the same colours, alpha left out.
  const tint::AnyImage planes = tint::readImage(path);
  const int channels = c.layout.channels();
  std::visit(
      [&](const auto& im) {
        ASSERT_EQ(im.width(), d.width);
        ASSERT_EQ(im.height(), d.height);
        for (Eigen::Index i = 0; i < im.red.size(); ++i) {
          ASSERT_EQ(im.blue.data()[i], c.want[static_cast<std::size_t>(channels * i)]);
          ASSERT_EQ(im.green.data()[i], c.want[static_cast<std::size_t>(channels * i + 1)]);
          ASSERT_EQ(im.red.data()[i], c.want[static_cast<std::size_t>(channels * i + 2)]);
        }
      },
      planes);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadsLayout, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

TEST(ReadsJpeg, BaselineProgressiveAndGreyAreLibjpegsAccurateDecoding) {
  const Samples colour = asymmetricSamples(40, 24, 3, 8);
  const Samples grey = asymmetricSamples(40, 24, 1, 8);
  const struct {
    const char* name;
    Samples samples;
    JpegOptions options;
  } cases[] = {{"baseline", colour, {JCS_RGB, false, 100, ""}},
               {"progressive", colour, {JCS_RGB, true, 100, ""}},
               {"grey", grey, {JCS_GRAYSCALE, false, 100, ""}},
               {"grey progressive", grey, {JCS_GRAYSCALE, true, 100, ""}}};
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeJpegFile(dir.file("a.jpg"), c.samples, c.options);
    const Decoded d = decode(dir.file("a.jpg"));
    EXPECT_EQ(d.format, ImageFormat::Jpeg);
    EXPECT_EQ(d.layout, PixelLayout{});
    EXPECT_EQ(tint::openImage(dir.file("a.jpg"))->holdsWholeImage(), c.options.progressive);
    const std::vector<JSAMPLE> rgb = readJpegRgb(dir.file("a.jpg"));
    ASSERT_EQ(d.samples.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      ASSERT_EQ(d.samples[i], rgb[i + 2]) << i;
      ASSERT_EQ(d.samples[i + 1], rgb[i + 1]) << i;
      ASSERT_EQ(d.samples[i + 2], rgb[i]) << i;
    }
    if (c.samples.channels == 1) {
      for (std::size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(d.samples[i], d.samples[i + 1]);
        ASSERT_EQ(d.samples[i], d.samples[i + 2]);
      }
    }
  }
}

// ---- writing by name ------------------------------------------------------------

TEST(WritesByName, TheExtensionInAnyCasePicksTheFormatAndEveryOtherNameIsBmp) {
  const struct {
    const char* name;
    ImageFormat format;
  } names[] = {{"out.png", ImageFormat::Png},     {"OUT.PNG", ImageFormat::Png},   {"a.b.Png", ImageFormat::Png},
               {"out.tif", ImageFormat::Tiff},    {"out.TIFF", ImageFormat::Tiff}, {"out.tiff", ImageFormat::Tiff},
               {"out.jpg", ImageFormat::Jpeg},    {"out.JPEG", ImageFormat::Jpeg}, {"out.jpeg", ImageFormat::Jpeg},
               {"out.bmp", ImageFormat::Bmp},     {"out", ImageFormat::Bmp},       {"out.txt", ImageFormat::Bmp},
               {"out.png.bmp", ImageFormat::Bmp}, {"png", ImageFormat::Bmp},       {"out.jpgx", ImageFormat::Bmp},
               {".tif", ImageFormat::Tiff}};
  const tint::CoefficientTable table = cornerTables()[0].second;
  ScratchDir dir;
  const int width = 33, height = 17;
  writeFile(dir.file("in.bmp"), makeBmp(width, height, asymmetricPixels(width, height)));
  tint::correctImage(dir.file("in.bmp"), dir.file("want.bmp"), table);
  const std::string want = readFile(dir.file("want.bmp"));
  const Decoded wantPixels = decode(dir.file("want.bmp"));
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(tint::outputFormatOf(n.name), n.format);
    tint::correctImage(dir.file("in.bmp"), dir.file(n.name), table);
    const Decoded got = decode(dir.file(n.name));
    EXPECT_EQ(got.format, n.format);
    EXPECT_EQ(got.layout, PixelLayout{});
    if (n.format == ImageFormat::Bmp) {
      EXPECT_EQ(readFile(dir.file(n.name)), want);
    } else if (n.format == ImageFormat::Jpeg) {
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

TEST(WritesByName, TiffOutputIsDeflateWithTheHorizontalPredictor) {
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

TEST(WritesByName, AShapeTheFormatCannotHoldIsRefusedBeforeTheOutputIsTouched) {
  ScratchDir dir;
  writeFile(dir.file("empty.bmp"), bmpHeaders(0, 5, 24));
  for (const char* name : {"out.png", "out.tif", "out.jpg"}) {
    SCOPED_TRACE(name);
    writeFile(dir.file(name), "old");
    EXPECT_EQ(refusalOf([&] {
                tint::createImage(dir.file(name), tint::ImageHeader{0, 5, PixelLayout{}, ""});
              }),
              tint::Refusal::UnstorableShape);
    EXPECT_EQ(readFile(dir.file(name)), "old");
  }
  EXPECT_EQ(refusalOf([&] {
              tint::createImage(dir.file("w.jpg"), tint::ImageHeader{65501, 1, PixelLayout{}, ""});
            }),
            tint::Refusal::UnstorableShape);
  EXPECT_FALSE(fs::exists(dir.file("w.jpg")));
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
    for (const char* out : {"out.png", "out.tif", "out.bmp", "out.jpg"}) {
      SCOPED_TRACE(out);
      tint::correctImage(dir.file("in.png"), dir.file(out), table);
      if (std::string(out) == "out.jpg") continue;  // lossy: only that it is written
      const Decoded d = decode(dir.file(out));
      const bool deep = d.layout.depth == 16;
      EXPECT_EQ(deep, std::string(out) != "out.bmp");
      EXPECT_EQ(d.layout.alpha, deep);  // kept in PNG and TIFF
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
        if (deep && d.samples[channels * p + 3] != in[3] && ++mismatches <= 3) ADD_FAILURE() << "alpha of " << p;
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

TEST(SampleToWord, RoundsHalvesAwayFromZeroAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int want;
  } cases[] = {
      {-0.5, 0},     {0.49, 0}, {0.5, 1},     {2.5, 3},  {65534.49, 65534}, {65534.5, 65535},         {65535.0, 65535},
      {1e12, 65535}, {nan, 0},  {inf, 65535}, {-inf, 0}, {-0.0, 0},         {0.49999999999999994, 0}, {32767.5, 32768}};
  for (const auto& c : cases) EXPECT_EQ(tint::sampleToWord(c.v), c.want) << c.v;
  std::vector<double> values;
  for (int k = -2; k < 65538; k += 97) values.insert(values.end(), {k + 0.5, std::nextafter(k + 0.5, -inf), k + 0.25});
  std::vector<std::uint16_t> words(values.size());
  tint::samplesToWords(values.data(), words.data(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double r = roundHalfAway(values[i]);
    ASSERT_EQ(words[i], r <= 0 ? 0 : (r >= 65535 ? 65535 : static_cast<int>(r))) << values[i];
  }
}

TEST(WordToByte, IsTheNearestByteOfEverySixteenBitSample) {
  for (int v = 0; v < 65536; ++v) {
    ASSERT_EQ(tint::wordToByte(static_cast<std::uint16_t>(v)), static_cast<int>(std::lround(v / 257.0))) << v;
  }
}

// ---- alpha and ICC profiles -----------------------------------------------------------

TEST(Alpha, IsCopiedIntoPngAndTiffAndLeftOutOfBmpAndJpeg) {
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const Samples s = asymmetricSamples(23, 13, 4, depth);
    PngOptions rgba;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    ScratchDir dir;
    writePngFile(dir.file("in.png"), s, rgba);
    for (const char* out : {"out.png", "out.tif", "out.bmp", "out.jpg"}) {
      SCOPED_TRACE(out);
      tint::correctImage(dir.file("in.png"), dir.file(out), cornerTables()[0].second);
      const Decoded d = decode(dir.file(out));
      const bool keeps = d.format == ImageFormat::Png || d.format == ImageFormat::Tiff;
      ASSERT_EQ(d.layout.alpha, keeps);
      if (!keeps) continue;
      for (std::size_t p = 0; p < s.values.size() / 4; ++p) ASSERT_EQ(d.samples[4 * p + 3], s.values[4 * p + 3]) << p;
    }
  }
}

TEST(IccProfile, AnEmbeddedProfileIsCarriedUnchangedIntoPngTiffAndJpeg) {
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
  writePngFile(dir.file("in.png"), s, png);
  writeTiffFile(dir.file("in.tif"), s, tiff);
  writeJpegFile(dir.file("in.jpg"), s, jpeg);
  for (const char* in : {"in.png", "in.tif", "in.jpg"}) {
    SCOPED_TRACE(in);
    EXPECT_EQ(decode(dir.file(in)).profile, profile);
    for (const char* out : {"out.png", "out.tif", "out.jpg", "out.bmp"}) {
      SCOPED_TRACE(out);
      tint::correctImage(dir.file(in), dir.file(out), cornerTables()[0].second);
      EXPECT_EQ(decode(dir.file(out)).profile, std::string(out) == "out.bmp" ? "" : profile);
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

// ---- refusals ---------------------------------------------------------------------------------

// Reads every row; the refusal, if any.
std::optional<tint::Refusal> refusalReading(const std::string& path) {
  try {
    decode(path);
  } catch (const tint::Refused& refused) {
    return refused.reason();
  }
  return std::nullopt;
}

TEST(Refuses, EveryProperPrefixOfAFileOfEachFormat) {
  ScratchDir dir;
  const Samples s = asymmetricSamples(12, 10, 3, 16);
  Samples bytes = asymmetricSamples(12, 10, 3, 8);
  TiffOptions lzw;
  lzw.compression = COMPRESSION_LZW;
  JpegOptions progressive;
  progressive.progressive = true;
  writePngFile(dir.file("a.png"), s);
  writeTiffFile(dir.file("a.tif"), s, lzw);
  writeJpegFile(dir.file("a.jpg"), bytes);
  writeJpegFile(dir.file("p.jpg"), bytes, progressive);
  for (const char* name : {"a.png", "a.tif", "a.jpg", "p.jpg"}) {
    SCOPED_TRACE(name);
    const std::string whole = readFile(dir.file(name));
    ASSERT_EQ(refusalReading(dir.file(name)), std::nullopt);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      writeFile(dir.file("cut"), whole.substr(0, n));
      ASSERT_NE(refusalReading(dir.file("cut")), std::nullopt) << n << " of " << whole.size() << " bytes";
    }
  }
}

TEST(Refuses, DamagedAndUnsupportedFilesWithTheirReasons) {
  using tint::Refusal;
  ScratchDir dir;
  const Samples rgb8 = asymmetricSamples(12, 10, 3, 8);
  const std::string png = [&] {
    writePngFile(dir.file("x"), rgb8);
    return readFile(dir.file("x"));
  }();
  std::string pngBadCrc = png;
  pngBadCrc[29] ^= 1;  // IHDR's CRC
  std::string pngBadData = png;
  pngBadData[png.size() - 20] ^= 0x55;  // inside IDAT: its CRC no longer matches
  std::string pngHuge = png;
  putU32(pngHuge, 16, 0);  // IHDR width 30000 × height 30000, big-endian, CRC mended below
  pngHuge.replace(16, 8, std::string("\x00\x00\x75\x30\x00\x00\x75\x30", 8));
  {
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(pngHuge.data() + 12), 17));
    for (int i = 0; i < 4; ++i) pngHuge[29 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
  }
  const std::string pngNoEnd = png.substr(0, png.size() - 12);

  const auto tiffFile = [&](const Samples& s, TiffOptions o) {
    writeTiffFile(dir.file("x"), s, o);
    return readFile(dir.file("x"));
  };
  TiffOptions palette, cmyk, floats, jpeg, extra;
  palette.photometric = PHOTOMETRIC_PALETTE;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  floats.sampleFormat = SAMPLEFORMAT_INT;
  jpeg.compression = COMPRESSION_CCITTRLE;
  const std::string tiffPalette = [&] {
    TIFF* t = TIFFOpen(dir.file("x").c_str(), "w");
    const Samples s = asymmetricSamples(4, 4, 1, 8);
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
  const std::string tiffCmyk = tiffFile(asymmetricSamples(6, 4, 4, 8), cmyk);
  const std::string tiffSigned = tiffFile(asymmetricSamples(6, 4, 3, 8), floats);
  const std::string tiffTwoExtra = tiffFile(asymmetricSamples(6, 4, 5, 8), {});
  const std::string tiff = tiffFile(rgb8, {});
  std::string tiffHuge = tiff;  // ImageWidth is the first entry of the directory at the end
  {
    const std::uint32_t directory = getU32(tiff, 4);
    ASSERT_EQ(static_cast<unsigned char>(tiff[directory + 2]), 0);  // tag 256, little-endian
    ASSERT_EQ(static_cast<unsigned char>(tiff[directory + 3]), 1);
    tiffHuge[directory + 2 + 8] = '\x30';  // the value: 12 → 0x7530 = 30000
    tiffHuge[directory + 2 + 9] = '\x75';
  }
  std::string tiffStripOutside = tiff;
  putU32(tiffStripOutside, 8, 0);  // nothing: the first strip's offset is found below
  tiffStripOutside = tiff;
  {
    // StripOffsets (273) and StripByteCounts (279): the first strip said to lie past the end.
    const std::uint32_t directory = getU32(tiff, 4);
    const int entries = static_cast<unsigned char>(tiff[directory]) | static_cast<unsigned char>(tiff[directory + 1])
                                                                          << 8;
    for (int e = 0; e < entries; ++e) {
      const std::size_t at = directory + 2 + 12 * static_cast<std::size_t>(e);
      const int tag = static_cast<unsigned char>(tiff[at]) | static_cast<unsigned char>(tiff[at + 1]) << 8;
      if (tag == 273) {
        const std::uint32_t offsets = getU32(tiff, at + 8);
        putU32(tiffStripOutside, offsets, static_cast<std::uint32_t>(tiff.size() + 1000));
      }
    }
  }

  const auto jpegFile = [&](const Samples& s, JpegOptions o) {
    writeJpegFile(dir.file("x"), s, o);
    return readFile(dir.file("x"));
  };
  JpegOptions cmykJpeg;
  cmykJpeg.space = JCS_CMYK;
  const std::string jpegCmyk = jpegFile(asymmetricSamples(16, 8, 4, 8), cmykJpeg);
  const std::string jpeg8 = jpegFile(rgb8, {});
  std::string jpegHuge = jpeg8;
  for (std::size_t i = 2; i + 8 < jpegHuge.size(); ++i) {  // the frame header: height and width
    if (static_cast<unsigned char>(jpegHuge[i]) == 0xFF && static_cast<unsigned char>(jpegHuge[i + 1]) == 0xC0) {
      jpegHuge.replace(i + 5, 4, std::string("\xFF\x00\xFF\x00", 4));
      break;
    }
  }
  std::string jpegGarbled = jpeg8;  // entropy-coded data replaced by a marker that cannot be there
  jpegGarbled.replace(jpeg8.size() - 30, 4, std::string("\xFF\xC4\x00\x02", 4));

  const struct {
    const char* name;
    std::string bytes;
    std::vector<Refusal> reasons;  // any of these
  } bad[] = {
      {"empty", "", {Refusal::NotAnImage}},
      {"text", "P6\n3 2\n255\nnot a supported picture", {Refusal::NotAnImage}},
      {"gif", "GIF89a\x01\x00\x01\x00", {Refusal::NotAnImage}},
      {"png_bad_ihdr_crc", pngBadCrc, {Refusal::DamagedImage}},
      {"png_bad_idat", pngBadData, {Refusal::DamagedImage}},
      {"png_huge", pngHuge, {Refusal::PixelsOutsideFile}},
      {"png_no_iend", pngNoEnd, {Refusal::DamagedImage}},
      {"png_signature_only", png.substr(0, 8), {Refusal::DamagedImage}},
      {"tiff_palette", tiffPalette, {Refusal::UnsupportedColourSpace}},
      {"tiff_cmyk", tiffCmyk, {Refusal::UnsupportedColourSpace}},
      {"tiff_signed", tiffSigned, {Refusal::UnsupportedSampleDepth}},
      {"tiff_two_extra_samples", tiffTwoExtra, {Refusal::UnsupportedLayout}},
      {"tiff_huge", tiffHuge, {Refusal::PixelsOutsideFile, Refusal::DamagedImage}},
      {"tiff_strip_outside", tiffStripOutside, {Refusal::DamagedImage}},
      {"tiff_header_only", tiff.substr(0, 8), {Refusal::DamagedImage}},
      {"jpeg_cmyk", jpegCmyk, {Refusal::UnsupportedColourSpace}},
      {"jpeg_huge", jpegHuge, {Refusal::PixelsOutsideFile}},
      {"jpeg_garbled", jpegGarbled, {Refusal::DamagedImage}},
      {"jpeg_signature_only", "\xFF\xD8\xFF", {Refusal::DamagedImage}},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    writeFile(dir.file("bad"), b.bytes);
    const std::optional<Refusal> got = refusalReading(dir.file("bad"));
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(std::find(b.reasons.begin(), b.reasons.end(), *got), b.reasons.end()) << *got;
    // And the pair reading of the fit refuses it the same way.
    EXPECT_NE(std::find(b.reasons.begin(), b.reasons.end(), refusalOf([&] { tint::readImage(dir.file("bad")); })),
              b.reasons.end());
  }
}

TEST(Refuses, NotAnImageButABmpFileKeepsItsOwnReasons) {
  ScratchDir dir;
  for (const BadFile& bad : badBmpFiles()) {
    SCOPED_TRACE(bad.name);
    writeFile(dir.file("bad"), bad.bytes);
    const bool bmp = bad.bytes.size() >= 2 && bad.bytes[0] == 'B' && bad.bytes[1] == 'M';
    EXPECT_EQ(refusalOf([&] { tint::openImage(dir.file("bad")); }), bmp ? bad.reason : tint::Refusal::NotAnImage);
  }
}

}  // namespace
