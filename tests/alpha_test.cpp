// Associated alpha (image/alpha.h): the colour of premultiplied samples and
// back, by the one rounding rule, at both depths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/alpha.h"

namespace {

using tint::PixelLayout;

// The rule in doubles: round(s × M / a) halves up, at most M, 0 for a = 0;
// round(c × a / M).
double colourOf(double stored, double alpha, double most) {
  return alpha == 0 ? 0 : std::min(most, std::floor(stored * most / alpha + 0.5));
}
double storedOf(double colour, double alpha, double most) { return std::floor(colour * alpha / most + 0.5); }

template <class Sample>
std::vector<Sample> converted(std::vector<Sample> pixels, bool toColour) {
  const PixelLayout layout{sizeof(Sample) == 2 ? 16 : 8, true};
  auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data());
  const auto count = static_cast<std::int64_t>(pixels.size() / 4);
  if (toColour) {
    tint::unassociateAlpha(bytes, count, layout);
  } else {
    tint::associateAlpha(bytes, count, layout);
  }
  return pixels;
}

// Every 8-bit pair: the colour as the rule gives it, and a sound stored
// sample (at most its alpha) comes back from its colour unchanged.
TEST(AssociatedAlpha, EveryByteFollowsTheRuleAndSoundSamplesComeBack) {
  std::vector<std::uint8_t> pixels;
  for (int a = 0; a < 256; ++a) {
    for (int s = 0; s < 256; ++s) {
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(255 - s),
                                   static_cast<std::uint8_t>(s / 2), static_cast<std::uint8_t>(a)});
    }
  }
  const std::vector<std::uint8_t> colours = converted(pixels, true);
  const std::vector<std::uint8_t> again = converted(colours, false);
  for (std::size_t p = 0; p < pixels.size(); p += 4) {
    const double a = pixels[p + 3];
    ASSERT_EQ(colours[p + 3], pixels[p + 3]);
    for (std::size_t c = p; c < p + 3; ++c) {
      ASSERT_EQ(colours[c], colourOf(pixels[c], a, 255)) << +pixels[c] << " under alpha " << a;
      ASSERT_EQ(again[c], storedOf(colours[c], a, 255)) << +colours[c] << " under alpha " << a;
      if (pixels[c] <= a) {
        ASSERT_EQ(again[c], pixels[c]) << +pixels[c] << " under alpha " << a;
      }
    }
  }
}

TEST(AssociatedAlpha, TheEdgesOfTheRule) {
  const struct {
    const char* name;
    std::uint8_t stored, alpha, colour;
  } cases[] = {
      {"opaque: unchanged", 200, 255, 200},    {"a half, halves up", 1, 2, 128},  // 127.5
      {"half covered", 100, 128, 199},                                            // 199.2
      {"transparent: black", 0, 0, 0},                                            // no colour to recover
      {"transparent, not sound", 9, 0, 0},                                        // still black
      {"beyond its alpha: full", 90, 60, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> got =
        converted(std::vector<std::uint8_t>{c.stored, c.stored, c.stored, c.alpha}, true);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{c.colour, c.colour, c.colour, c.alpha}));
  }
  // Stored again: a transparent pixel's colour (a model's, not black) is 0.
  EXPECT_EQ(converted(std::vector<std::uint8_t>{10, 200, 255, 0}, false), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// 16-bit samples, every stored level under a spread of alphas.
TEST(AssociatedAlpha, WordsFollowTheRuleAndSoundSamplesComeBack) {
  std::vector<std::uint16_t> pixels;
  for (const int alpha : {0, 1, 2, 3, 255, 256, 4097, 32768, 65534, 65535}) {
    const auto a = static_cast<std::uint16_t>(alpha);
    for (std::uint32_t s = 0; s <= 65535; s += 7) {
      const auto v = static_cast<std::uint16_t>(s);
      pixels.insert(pixels.end(),
                    {v, static_cast<std::uint16_t>(65535 - v), static_cast<std::uint16_t>(v % (a + 1u)), a});
    }
  }
  const std::vector<std::uint16_t> colours = converted(pixels, true);
  const std::vector<std::uint16_t> again = converted(colours, false);
  for (std::size_t p = 0; p < pixels.size(); p += 4) {
    const double a = pixels[p + 3];
    for (std::size_t c = p; c < p + 3; ++c) {
      ASSERT_EQ(colours[c], colourOf(pixels[c], a, 65535)) << pixels[c] << " under alpha " << a;
      ASSERT_EQ(again[c], storedOf(colours[c], a, 65535)) << colours[c] << " under alpha " << a;
      if (pixels[c] <= a) {
        ASSERT_EQ(again[c], pixels[c]) << pixels[c] << " under alpha " << a;
      }
    }
  }
}

TEST(AssociatedAlpha, RowsWithoutAlphaAreLeftAsTheyAre) {
  std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6};
  tint::unassociateAlpha(rows.data(), 2, PixelLayout{8, false});
  tint::associateAlpha(rows.data(), 2, PixelLayout{8, false});
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
