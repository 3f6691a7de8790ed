// A mask image (model/maskimage.h): read in any format and depth, its black
// pixels leave the object image's pixels out as pure green does, so a fit
// with a mask has the bits of a fit of the object painted green there.
#include "model/maskimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "encoders.h"
#include "fit/fit.h"
#include "pictures.h"
#include "plain_check.h"
#include "support.h"

namespace {

using testing_support::Samples;
using testing_support::ScratchDir;

constexpr int kWidth = 23, kHeight = 17;

// Whether mask pixel (x, y) is black: a block, a column and a few pixels.
bool masked(int x, int y) { return (x >= 4 && x < 11 && y >= 3 && y < 9) || x == 20 || (x + 3 * y) % 17 == 0; }

// The mask as `channels` samples a pixel (grey, RGB or RGBA) of `depth`
// bits, `width` × `height`: black where masked() (and beyond the
// reference's size, every other pixel); elsewhere grey not zero, or one of
// red, green and blue not zero in turn. Alpha is zero where black, half
// elsewhere: it takes no part.
Samples maskSamples(int width, int height, int channels, int depth) {
  const auto most = static_cast<std::uint16_t>(depth == 16 ? 65535 : 255);
  Samples s{width, height, channels, depth, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool black = (x < kWidth && y < kHeight) ? masked(x, y) : (x + y) % 2 == 0;
      const auto level = static_cast<std::uint16_t>(1 + x % 5);
      if (channels == 1) {
        s.values.push_back(black ? 0 : level);
        continue;
      }
      for (int c = 0; c < 3; ++c) s.values.push_back(!black && c == (x + y) % 3 ? level : 0);
      if (channels == 4) s.values.push_back(black ? 0 : static_cast<std::uint16_t>(most / 2));
    }
  }
  return s;
}

// A pair of 8-bit or 16-bit pictures, the object `extra` pixels larger each way.
tint::SamplePair pairOf(int depth, int extra) {
  const Samples ref = testing_support::asymmetricSamples(kWidth, kHeight, 3, depth);
  const Samples obj = testing_support::asymmetricSamples(kWidth + extra, kHeight + extra, 3, depth);
  return {testing_support::anyImageFrom(ref), testing_support::anyImageFrom(obj)};
}

// The object of the pair as it should be after the mask: pure green at the
// masked pixels of the reference's size, nothing else changed.
tint::AnyImage paintedByHand(tint::AnyImage object) {
  std::visit(
      [](auto& im) {
        using Sample = typename std::decay_t<decltype(im.red)>::Scalar;
        const auto green = tint::maskColour<Sample>();
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            if (!masked(x, y)) continue;
            im.red(y, x) = green[0];
            im.green(y, x) = green[1];
            im.blue(y, x) = green[2];
          }
        }
      },
      object);
  return object;
}

bool samePlanes(const tint::AnyImage& a, const tint::AnyImage& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        const auto& y = std::get<std::decay_t<decltype(x)>>(b);
        return x.red == y.red && x.green == y.green && x.blue == y.blue;
      },
      a);
}

// Every format and depth the readers take, larger than the reference or of
// its size, with or without alpha: the same pixels are left out.
TEST(MaskImage, LeavesOutTheBlackPixelsOfAMaskOfAnyFormatAndDepth) {
  using namespace testing_support;
  const auto png = [](int colourType, bool interlaced = false) {
    PngOptions o;
    o.colourType = colourType;
    o.interlaced = interlaced;
    return o;
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> write;
  } masks[] = {
      {"a grey PNG",
       [&](const std::string& p) { writePngFile(p, maskSamples(kWidth, kHeight, 1, 8), png(PNG_COLOR_TYPE_GRAY)); }},
      {"a 1-bit grey PNG",
       [&](const std::string& p) {
         Samples s = maskSamples(kWidth, kHeight, 1, 8);
         for (std::uint16_t& v : s.values) v = v > 0 ? 1 : 0;
         s.depth = 1;
         writePngFile(p, s, png(PNG_COLOR_TYPE_GRAY));
       }},
      {"a 16-bit RGB PNG, larger",
       [](const std::string& p) { writePngFile(p, maskSamples(kWidth + 9, kHeight + 4, 3, 16)); }},
      {"an RGBA PNG, alpha zero where black",
       [&](const std::string& p) {
         writePngFile(p, maskSamples(kWidth, kHeight, 4, 8), png(PNG_COLOR_TYPE_RGB_ALPHA));
       }},
      {"an interlaced PNG",
       [&](const std::string& p) {
         writePngFile(p, maskSamples(kWidth, kHeight, 3, 8), png(PNG_COLOR_TYPE_RGB, true));
       }},
      {"a 16-bit TIFF, larger",
       [](const std::string& p) { writeTiffFile(p, maskSamples(kWidth + 1, kHeight + 30, 3, 16)); }},
      {"a grey TIFF",
       [](const std::string& p) {
         TiffOptions grey;
         grey.photometric = PHOTOMETRIC_MINISBLACK;
         writeTiffFile(p, maskSamples(kWidth, kHeight, 1, 8), grey);
       }},
      {"a BMP, bottom line first",
       [](const std::string& p) {
         const Samples s = maskSamples(kWidth, kHeight + 2, 3, 8);
         std::vector<Rgb> pixels;
         for (std::size_t i = 0; i < s.values.size(); i += 3) {
           pixels.push_back({static_cast<std::uint8_t>(s.values[i]), static_cast<std::uint8_t>(s.values[i + 1]),
                             static_cast<std::uint8_t>(s.values[i + 2])});
         }
         writeFile(p, makeBmp(kWidth, kHeight + 2, pixels));
       }},
      {"a lossless WebP",
       [](const std::string& p) {
         WebpOptions lossless;
         lossless.lossless = true;
         writeWebpFile(p, maskSamples(kWidth, kHeight, 3, 8), lossless);
       }},
  };
  for (const auto& m : masks) {
    for (const int depth : {8, 16}) {
      for (const int extra : {0, 5}) {
        SCOPED_TRACE(std::string(m.what) + ", object of " + std::to_string(depth) + " bits, " + std::to_string(extra) +
                     " larger");
        ScratchDir dir;
        m.write(dir.file("mask"));
        tint::SamplePair pair = pairOf(depth, extra);
        const tint::AnyImage reference = pair.reference;
        const tint::AnyImage want = paintedByHand(pair.object);
        tint::applyMaskImage(dir.file("mask"), pair);
        EXPECT_TRUE(samePlanes(pair.object, want));
        EXPECT_TRUE(samePlanes(pair.reference, reference));
      }
    }
  }
}

TEST(MaskImage, RefusesAMaskSmallerThanTheReferenceOrUnreadable) {
  ScratchDir dir;
  testing_support::writePngFile(dir.file("narrow.png"), maskSamples(kWidth - 1, kHeight + 5, 3, 8));
  testing_support::writePngFile(dir.file("low.png"), maskSamples(kWidth, kHeight - 1, 3, 8));
  testing_support::writePngFile(dir.file("whole.png"), maskSamples(kWidth, kHeight, 3, 8));
  const std::string whole = testing_support::readFile(dir.file("whole.png"));
  testing_support::writeFile(dir.file("cut.png"), whole.substr(0, whole.size() - 30));
  testing_support::writeFile(dir.file("text.png"), "not an image at all");
  const struct {
    const char* file;
    tint::Refusal reason;
    std::string sentence;
  } cases[] = {
      {"narrow.png", tint::Refusal::SmallerThanReference,
       "the mask (22 \xC3\x97 22) is smaller than the reference (23 \xC3\x97 17)"},
      {"low.png", tint::Refusal::SmallerThanReference,
       "the mask (23 \xC3\x97 16) is smaller than the reference (23 \xC3\x97 17)"},
      {"cut.png", tint::Refusal::DamagedImage, ""},
      {"text.png", tint::Refusal::NotAnImage, ""},
      {"missing.png", tint::Refusal::CannotOpen, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    tint::SamplePair pair = pairOf(8, 0);
    try {
      tint::applyMaskImage(dir.file(c.file), pair);
      ADD_FAILURE() << "taken";
    } catch (const tint::Refused& refused) {
      EXPECT_EQ(refused.reason(), c.reason);
      if (!c.sentence.empty()) {
        EXPECT_EQ(std::string(refused.what()), c.sentence);
      }
    }
  }
}

// The fit with a mask is the fit of the object painted pure green at the
// same pixels, bit for bit, at either depth.
TEST(MaskImage, AFitWithAMaskHasTheBitsOfTheFitOfTheObjectPaintedGreen) {
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    ScratchDir dir;
    testing_support::writePngFile(dir.file("mask.png"), maskSamples(kWidth, kHeight, 3, 8));
    tint::SamplePair masked = pairOf(depth, 0);
    tint::SamplePair painted = pairOf(depth, 0);
    painted.object = paintedByHand(painted.object);
    tint::applyMaskImage(dir.file("mask.png"), masked);
    const tint::CoefficientTable withMask =
        tint::fitCoefficients(std::move(masked.reference), std::move(masked.object));
    const tint::CoefficientTable withPaint =
        tint::fitCoefficients(std::move(painted.reference), std::move(painted.object));
    EXPECT_EQ(withMask, withPaint);
  }
}

}  // namespace
