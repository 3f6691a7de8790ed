// tintapply's correction (apply.h) and the fit's pair (pair.h) on files of
// every format: the output written in the format of its name, one
// parameter file whatever the lossless format, 16-bit samples corrected
// exactly where the output keeps them, alpha (associated alpha as colour)
// and ICC profiles carried where the format holds them, what is left out
// said, either row order giving the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

// Corrects one BMP under every name in the table and checks both the format chosen by
// outputFormatOf and the one found by decoding the file written, so a name and its contents cannot
// disagree.
TEST(CorrectsByName, TheExtensionInAnyCasePicksTheFormatAndEveryOtherNameIsBmp) {
  const tint::ImageFormat &bmp = tint::kBmpFormat, &png = tint::kPngFormat, &tiff = tint::kTiffFormat,
                          &jpeg = tint::kJpegFormat, &webp = tint::kWebpFormat;
  // What follows the last dot decides: "out.png.bmp" is a BMP and "a.b.Png" a PNG. A bare "png"
  // has no extension and gives a BMP, while ".tif", an extension with nothing before it, still
  // gives a TIFF. "out.jpgx" and "out.web" show that a near match is no match.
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
  // The yardstick for the whole loop: BMP outputs must equal this file byte for byte, and the
  // other formats are held to its decoded samples.
  tint::correctImage(dir.file("in.bmp"), dir.file("want.bmp"), table);
  const std::string want = readFile(dir.file("want.bmp"));
  const Decoded wantPixels = decode(dir.file("want.bmp"));
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    // Formats are compared by address: each is one global object, and the table holds references
    // to them, not copies.
    EXPECT_EQ(&tint::outputFormatOf(n.name), &n.format);
    tint::correctImage(dir.file("in.bmp"), dir.file(n.name), table);
    const Decoded got = decode(dir.file(n.name));
    EXPECT_EQ(got.format, &n.format);
    EXPECT_EQ(got.layout, PixelLayout{});
    if (&n.format == &bmp) {
      EXPECT_EQ(readFile(dir.file(n.name)), want);
    } else if (&n.format == &jpeg) {
      // JPEG is lossy, so the mean absolute difference per sample is bounded, at under 4 levels of
      // 255, instead of each sample. The sizes are asserted first because the loop indexes both
      // vectors by the one count.
      ASSERT_EQ(got.samples.size(), wantPixels.samples.size());
      double total = 0;
      for (std::size_t i = 0; i < got.samples.size(); ++i) {
        total += std::abs(double(got.samples[i]) - wantPixels.samples[i]);
      }
      EXPECT_LT(total / static_cast<double>(got.samples.size()), 4.0);
    } else {
      // PNG, TIFF and WebP outputs must match exactly, which also requires the WebP to be written
      // losslessly.
      EXPECT_EQ(got.samples, wantPixels.samples);
    }
  }
}

// ---- one parameter file whatever the format -------------------------------------

TEST(SamePixels, EveryLosslessFormatGivesTheSameParameterFileByteForByte) {
  // One pair of pictures is encoded in each way in turn, read back and fitted, and the parameter
  // files are compared as bytes. Any difference in the samples read, their order or the handling
  // of alpha that reaches the fit would show up here.
  const int width = 41, height = 23;
  const Samples ref = asymmetricSamples(width, height, 4, 8);
  Samples obj = ref;
  // Wraps modulo 256, so the object is no smooth function of the reference: 100 at i = 2 becomes
  // 700 + 30 + 2 = 732, then 220. The alpha samples change too, so the encodings with alpha have
  // different alphas in the two images and must still give the parameters of those without.
  for (std::size_t i = 0; i < obj.values.size(); ++i)
    obj.values[i] = static_cast<std::uint16_t>((obj.values[i] * 7 + 30 + i % 5) % 256);
  for (int y = 3; y < 6; ++y) {  // a masked block in the object image
    for (int x = 4; x < 9; ++x) {
      // Four samples to a pixel: the block starts at (3 × 41 + 4) × 4 = 508. Red, green and blue
      // are set to pure green, and the alpha at offset 3 is left as it was.
      const std::size_t at = static_cast<std::size_t>((y * width + x) * 4);
      obj.values[at] = 0, obj.values[at + 1] = 255, obj.values[at + 2] = 0;
    }
  }
  // Drops every fourth sample, the alpha, for the encodings that hold three channels.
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
  // A TIFF tile's sides must be multiples of 16. At 41 × 23 pixels the picture does not divide
  // evenly into them, so the tiles at the right and bottom edges are only partly filled.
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
  // Without exact, libwebp may change the colours under fully transparent pixels even in lossless
  // mode, and the fit would then see other samples than the remaining encodings give.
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
    // The names have no extension and are reused for every encoding, so nothing in them tells the
    // reader which format to expect.
    encode(ref, dir.file("ref"));
    encode(obj, dir.file("obj"));
    tint::SamplePair pair = tint::readSamplePair(dir.file("ref"), dir.file("obj"));
    // The samples are moved into the fit, so the pair is spent afterwards and is read afresh on
    // each round.
    tint::writeParams(dir.file("params.csv"), tint::fitCoefficients(std::move(pair.reference), std::move(pair.object)));
    const std::string got = readFile(dir.file("params.csv"));
    // The first encoding, the BMP, sets the parameter file that the later ones are compared with.
    if (want.empty()) want = got;
    EXPECT_EQ(got, want);
  }
}

// ---- 16-bit samples -----------------------------------------------------------------

// Rounded to nearest, halves away from zero, as defined (not as coded).
double roundHalfAway(double v) {
  // 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2. Taking the fraction apart avoids floor(v + 0.5),
  // whose sum can itself round up: the largest double below 0.5 would come out as 1.
  const double whole = std::trunc(v);
  return std::fabs(v - whole) >= 0.5 ? whole + std::copysign(1.0, v) : whole;
}

// The model written out from its definition at a 16-bit input, to an output
// of largest sample `most`: each sample divided by 65535, the ten terms
// multiplied out from the left and summed in term order, times `most`,
// rounded, clamped; not-a-number 0.
std::uint16_t referenceSample(const tint::CoefficientTable& c, std::size_t ch, int red, int green, int blue,
                              double most) {
  // The table holds three coefficients, one per output channel, for each of ten terms: r, r², r³,
  // the same powers of g and of b, then the constant. Term t of channel ch is at 3t + ch, so
  // green's constant, with t = 9 and ch = 1, is c[28]. The order of the operations matters, since
  // another order may round differently in the last bit.
  const double r = red / 65535.0, g = green / 65535.0, b = blue / 65535.0;
  const double s = c[0 + ch] * r + c[3 + ch] * r * r + c[6 + ch] * r * r * r + c[9 + ch] * g + c[12 + ch] * g * g +
                   c[15 + ch] * g * g * g + c[18 + ch] * b + c[21 + ch] * b * b + c[24 + ch] * b * b * b + c[27 + ch];
  const double v = s * most;
  // Not-a-number and values out of range must be dealt with before the cast, as converting such a
  // double to an integer is undefined. Infinities are caught by the two comparisons.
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
        // 0 stays 0 and 255 is set to 65535. Between them, 100 gives 25700 + 10000 % 251 = 25911.
        // The added remainder moves most values off the multiples of 257, so a path that cut
        // samples down to 8 bits would be noticed.
        return static_cast<std::uint16_t>(k == 255 ? 65535 : (k * 257 + (k * k) % 251) % 65536);
      };
      // The alpha x · 256 + y differs for every pixel and runs through all 65536 values, so one
      // copied from the wrong pixel cannot pass.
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
      // The depth found in the file picks the scale of the expected samples, and the next check
      // holds that depth to what the format says it can store.
      const bool deep = d.layout.depth == 16;
      EXPECT_EQ(deep, format->limits.sixteenBits);
      EXPECT_EQ(d.layout.alpha, format->limits.alpha);
      const auto channels = static_cast<std::size_t>(d.layout.channels());
      int mismatches = 0;
      for (std::size_t p = 0; p < s.values.size() / 4; ++p) {
        const std::uint16_t* in = &s.values[4 * p];
        for (std::size_t ch = 0; ch < 3; ++ch) {
          const std::uint16_t want = referenceSample(table, ch, in[0], in[1], in[2], deep ? 65535.0 : 255.0);
          // The input was given red first, while decoded rows are blue, green, red, so channel ch
          // is at 2 - ch. Every mismatch is counted, but only the first three for each table and
          // format are printed; without that cap a wrong model could print nearly 200,000 lines.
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
  // 255 · 257 = 65535, so the product fits the type, and v · 257 / 65535 equals v / 255.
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
        // At equal depths the alpha must come through untouched. The other case is a 16-bit input
        // written to a format with alpha but 8-bit samples, where it is reduced by wordToByte.
        ASSERT_EQ(d.samples[4 * p + 3], d.layout.depth == depth ? alpha : tint::wordToByte(alpha)) << p;
      }
    }
  }
}

// Associated alpha: the model corrects the colour (the stored samples
// divided by their alpha), and a PNG output holds that colour as the same
// colours stored unassociated give it; a TIFF output stores it associated
// again, by the rule in doubles. An extra sample that is not alpha is left
// out: the output is the three samples' own.
TEST(Alpha, AssociatedAlphaIsCorrectedAsColourAndStoredAsTheOutputStoresIt) {
  const tint::CoefficientTable table = cornerTables()[0].second;
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const double most = depth == 16 ? 65535.0 : 255.0;
    ScratchDir dir;
    // Writes one picture twice, as a TIFF with associated alpha and as a PNG of its unassociated
    // colours, and returns the samples as the TIFF stores them.
    const Samples associated = writeAssociatedPair(dir.file("associated.tif"), dir.file("colours.png"), 31, 17, depth);
    tint::correctImage(dir.file("associated.tif"), dir.file("a.png"), table);
    tint::correctImage(dir.file("colours.png"), dir.file("c.png"), table);
    EXPECT_EQ(readFile(dir.file("a.png")), readFile(dir.file("c.png")));

    tint::correctImage(dir.file("associated.tif"), dir.file("a.tif"), table);
    const Decoded corrected = decode(dir.file("c.png"));
    // The expected TIFF samples come from the corrected PNG, whose colours are unassociated: at 8
    // bits a colour of 199 under alpha 128 is stored as floor(99.89 + 0.5) = 100. The alpha itself
    // is not scaled.
    std::vector<std::uint16_t> stored = corrected.samples;
    for (std::size_t p = 0; p < stored.size(); p += 4) {
      for (std::size_t c = p; c < p + 3; ++c)
        stored[c] = static_cast<std::uint16_t>(std::floor(stored[c] * stored[p + 3] / most + 0.5));
    }
    // Read with libtiff directly because its scanlines hold the samples as stored, still
    // multiplied by their alpha, and that is what is being checked.
    TIFF* tiff = TIFFOpen(dir.file("a.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::vector<std::uint16_t> got;
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (std::uint32_t y = 0; y < 17; ++y) {
      ASSERT_GE(TIFFReadScanline(tiff, row.data(), y, 0), 0);
      for (std::size_t x = 0; x < 31; ++x) {
        std::uint16_t v[4];
        for (std::size_t k = 0; k < 4; ++k) {
          v[k] = row[4 * x + k];
          // For 16 bits this replaces the byte taken on the line before. The row is a buffer of
          // bytes, so the sample is copied out rather than read through a cast pointer; libtiff
          // has already put it in the machine's byte order.
          if (depth == 16) std::memcpy(&v[k], row.data() + 2 * (4 * x + k), 2);
        }
        got.insert(got.end(), {v[2], v[1], v[0], v[3]});  // as the rows are: blue, green, red, alpha
      }
    }
    TIFFClose(tiff);
    EXPECT_EQ(got, stored);

    // An unspecified fourth sample is no alpha.
    TiffOptions unspecified;
    // The same stored samples again, now with the fourth marked as unspecified. They must be
    // corrected as they stand, without division by that sample, and so match a TIFF made of the
    // first three alone.
    unspecified.extraSample = EXTRASAMPLE_UNSPECIFIED;
    writeTiffFile(dir.file("extra.tif"), associated, unspecified);
    // Used for its size, channel count and depth; its values are replaced by the first three
    // samples of each stored pixel.
    Samples three = asymmetricSamples(31, 17, 3, depth);
    three.values.clear();
    for (std::size_t p = 0; p < associated.values.size(); p += 4) {
      three.values.insert(three.values.end(), associated.values.begin() + static_cast<std::ptrdiff_t>(p),
                          associated.values.begin() + static_cast<std::ptrdiff_t>(p + 3));
    }
    writeTiffFile(dir.file("three.tif"), three);
    tint::correctImage(dir.file("extra.tif"), dir.file("e.png"), table);
    tint::correctImage(dir.file("three.tif"), dir.file("t.png"), table);
    EXPECT_EQ(readFile(dir.file("e.png")), readFile(dir.file("t.png")));
  }
}

// What the output leaves out is said, naming the file: a damaged profile of
// the input, a profile the output's format cannot carry. The pixels are
// written all the same.
TEST(IccProfile, WhatTheOutputLeavesOutIsSaidNamingTheFile) {
  const std::string profile = rgbProfileBytes();
  if (profile.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  ScratchDir dir;
  const Samples s = asymmetricSamples(9, 5, 3, 8);
  writePngFile(dir.file("plain.png"), s);
  // The last argument gives the chunk a wrong CRC, which is how this profile comes to be damaged.
  writeFile(dir.file("crc.png"), withIccpChunk(readFile(dir.file("plain.png")), profile, true));
  writeFile(dir.file("good.png"), withIccpChunk(readFile(dir.file("plain.png")), profile));
  TiffOptions large;
  large.iccProfile = profileOfSize(profile, 20000604);  // more than a JPEG or a PNG holds
  writeTiffFile(dir.file("large.tif"), s, large);
  // The limits are taken from the formats' own constants, so the expected sentences follow if a
  // limit changes.
  const std::string jpegSays = "the ICC profile (20000604 bytes) is left out: a JPEG file holds one of at most " +
                               std::to_string(tint::kJpegFormat.limits.largestProfile) + " bytes";
  const std::string pngSays = "the ICC profile (20000604 bytes) is left out: a PNG file holds one of at most " +
                              std::to_string(tint::kPngFormat.limits.largestProfile) + " bytes";
  // A note names the file at fault: the input when its profile is damaged, the output when its
  // format cannot hold the profile. No notes means nothing was left out, either because the
  // profile was carried or because there was none.
  const struct {
    const char* in;
    const char* out;
    std::vector<std::string> notes;
  } cases[] = {
      {"plain.png", "out.png", {}},
      {"good.png", "out.jpg", {}},
      {"good.png",
       "out.bmp",
       {dir.file("out.bmp") + ": the ICC profile (580 bytes) is left out: a BMP file holds none"}},
      {"crc.png",
       "out.tif",
       {dir.file("crc.png") + ": its ICC profile is left out of the output as damaged: its iCCP chunk's CRC is wrong"}},
      {"large.tif", "out.jpg", {dir.file("out.jpg") + ": " + jpegSays}},
      {"large.tif", "out.png", {dir.file("out.png") + ": " + pngSays}},
      {"large.tif", "out.tif", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " into " + c.out);
    // The whole list is compared, so an extra note fails as a missing one does.
    EXPECT_EQ(tint::correctImage(dir.file(c.in), dir.file(c.out), tint::identityModel()), c.notes);
    const Decoded d = decode(dir.file(c.out));
    EXPECT_EQ(d.width, 9);
    // The output lacks a profile in exactly two cases: something was said about it, or the input
    // had none to begin with.
    EXPECT_EQ(d.profile.empty(), !c.notes.empty() || std::string(c.in) == "plain.png");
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
    // Checks first that the input really yields its profile, so that a failure below belongs to
    // the correction and not to the encoder.
    EXPECT_EQ(decode(dir.file(in)).profile, profile);
    for (const tint::ImageFormat* format : tint::imageFormats()) {
      const std::string out = "out" + std::string(tint::extensionsOf(*format).front());
      SCOPED_TRACE(out);
      tint::correctImage(dir.file(in), dir.file(out), cornerTables()[0].second);
      // A largestProfile of 0 marks a format that holds none, and there the decoded profile must
      // be empty.
      EXPECT_EQ(decode(dir.file(out)).profile, format->limits.largestProfile > 0 ? profile : "");
    }
  }
  // A grey picture's grey profile does not describe the RGB output.
  std::string greyProfile = profile;
  // Bytes 16 to 19 of an ICC header name the colour space of the data. "GRAY" replaces four bytes
  // with four, so the length and all later offsets stay as they were.
  greyProfile.replace(16, 4, "GRAY");
  PngOptions grey;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  writeTiffFile(dir.file("grey.tif"), asymmetricSamples(5, 4, 1, 8), [&] {
    TiffOptions t;
    t.photometric = PHOTOMETRIC_MINISBLACK;
    t.iccProfile = greyProfile;
    return t;
  }());
  // The reader still hands over the grey profile; it is the correction that drops it, because the
  // output has three channels.
  EXPECT_EQ(decode(dir.file("grey.tif")).profile, greyProfile);
  tint::correctImage(dir.file("grey.tif"), dir.file("grey_out.tif"), tint::identityModel());
  EXPECT_EQ(decode(dir.file("grey_out.tif")).profile, "");
}

// ---- row order -----------------------------------------------------------------------------

TEST(RowOrder, TopDownInputsMakeTheSameBmpAndBmpInputsTheSameOtherFiles) {
  const tint::CoefficientTable table = cornerTables()[0].second;
  // A row of 61 pixels takes 183 bytes and is padded to 184, while 64 pixels take 192, already a
  // multiple of 4.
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
    // The two inputs deliver their rows in opposite orders, yet the files must agree in every
    // byte, headers and padding included. The PNG outputs below check the same for a writer whose
    // rows run from the top down.
    EXPECT_EQ(readFile(dir.file("png.bmp")), readFile(dir.file("bmp.bmp")));
    tint::correctImage(dir.file("in.bmp"), dir.file("bmp.png"), table);
    tint::correctImage(dir.file("in.png"), dir.file("png.png"), table);
    EXPECT_EQ(readFile(dir.file("png.png")), readFile(dir.file("bmp.png")));
  }
}

}  // namespace
