// Colours as a viewer sees them (check/colour.h): the conversion to CIELAB
// in sRGB or through an embedded profile, and the two colour differences
// held to Little CMS's formulas.
#include "check/colour.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check_fixtures.h"
#include "encoders.h"
#include "plain_check.h"
#include "support.h"

namespace {

using testing_support::colours;
using testing_support::labOf;
using testing_support::Rgb;
using tint::Lab;

// --- Colour science ------------------------------------------------------

// Table 1 of G. Sharma, W. Wu and E. N. Dalal, "The CIEDE2000 color-difference
// formula: implementation notes, supplementary test data, and mathematical
// observations", Color Research and Application 30(1), 21-30 (2005): L*, a*,
// b* of each colour of a pair and the pair's ΔE 2000 to four decimals. The
// pairs are chosen to reach every branch of the formula's hue arithmetic.
struct SharmaPair {
  double L1, a1, b1, L2, a2, b2, dE00;
};
constexpr SharmaPair kSharmaTable[] = {
    {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
    {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
    {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
    {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
    {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
    {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
    {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
    {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
    {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
    {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
    {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
    {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
    {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
    {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
    {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
    {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
    {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
    {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
    {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
    {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
};

// The library's formula, which deltaE2000 is held to.
double libraryDeltaE2000(const Lab& first, const Lab& second) {
  return cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0);
}

TEST(Colour, DeltaE2000MatchesSharmaWuDalalTableToFourDecimals) {
  static_assert(std::size(kSharmaTable) == 34);
  int pair = 0;
  for (const SharmaPair& p : kSharmaTable) {
    SCOPED_TRACE(++pair);
    const Lab first{p.L1, p.a1, p.b1};
    const Lab second{p.L2, p.a2, p.b2};
    // Rounded to four decimals, the value is the table's, ours and the
    // library's alike, in either order; and the two agree far beyond that.
    for (const auto& [from, to] : {std::make_pair(first, second), std::make_pair(second, first)}) {
      EXPECT_LT(std::fabs(tint::deltaE2000(from, to) - p.dE00), 0.00005);
      EXPECT_LT(std::fabs(libraryDeltaE2000(from, to) - p.dE00), 0.00005);
      EXPECT_NEAR(tint::deltaE2000(from, to), libraryDeltaE2000(from, to), 1e-12);
    }
  }
}

// Pairs of four kinds, a quarter million each: any two colours of the
// CIELAB range; a colour and one near it (the differences a calibration
// leaves); two near-neutral colours, whose hues are anything; and two sRGB
// colours through the conversion the check uses, one of them near the other
// half the time. (bench/tintbench ciede2000 runs tens of millions.)
TEST(Colour, DeltaE2000AgreesWithTheLibraryOnRandomPairs) {
  std::mt19937_64 random(2000);
  std::uniform_real_distribution<double> lightness(0.0, 100.0), axis(-128.0, 128.0), near(-3.0, 3.0),
      neutral(-2.0, 2.0);
  const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  const auto nearByte = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(random() % 9) - 4, 0, 255));
  };
  const std::function<std::pair<Lab, Lab>()> kinds[] = {
      [&] {
        return std::make_pair(Lab{lightness(random), axis(random), axis(random)},
                              Lab{lightness(random), axis(random), axis(random)});
      },
      [&] {
        const Lab first{lightness(random), axis(random), axis(random)};
        return std::make_pair(first, Lab{first.L + near(random), first.a + near(random), first.b + near(random)});
      },
      [&] {
        return std::make_pair(Lab{lightness(random), neutral(random), neutral(random)},
                              Lab{lightness(random), neutral(random), neutral(random)});
      },
      [&] {
        const Rgb first{byte(), byte(), byte()};
        const Rgb second =
            random() % 2 ? Rgb{byte(), byte(), byte()} : Rgb{nearByte(first.r), nearByte(first.g), nearByte(first.b)};
        return std::make_pair(labOf(first), labOf(second));
      },
  };
  for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
    SCOPED_TRACE(kind);
    double largest = 0.0;
    for (int i = 0; i < 250000; ++i) {
      const auto [first, second] = kinds[kind]();
      const double difference = std::fabs(tint::deltaE2000(first, second) - libraryDeltaE2000(first, second));
      ASSERT_LE(difference, 1e-9) << first.L << " " << first.a << " " << first.b << " / " << second.L << " " << second.a
                                  << " " << second.b;
      largest = std::max(largest, difference);
    }
    std::printf("kind %zu: largest difference from the library %.2g\n", kind, largest);
  }
}

// A colour of lightness L, chroma C and hue h (degrees) in a*, b*.
Lab polar(double L, double C, double hueDegrees) {
  const double h = hueDegrees * 3.14159265358979323846 / 180.0;
  return {L, C * std::cos(h), C * std::sin(h)};
}

// A double's bits, so that values compare bit for bit, not-a-number too.
std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::string describe(const Lab& c) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", c.L, c.a, c.b);
  return text;
}

// The two-pair deltaE2000 against each pair measured alone, bit for bit;
// and the four-pair one, with the three colours given before (which took
// their own ways) as the other pixel's, in either place.
testing::AssertionResult twoAtOnceAreEachAlone(const Lab& first, const Lab& second, const Lab& third) {
  static Lab before[3] = {{50, 10, 10}, {40, -20, 5}, {60, 3, -30}};
  double both[2];
  tint::deltaE2000(first, second, third, both);
  const double alone[2] = {tint::deltaE2000(first, second), tint::deltaE2000(first, third)};
  const double aloneBefore[2] = {tint::deltaE2000(before[0], before[1]), tint::deltaE2000(before[0], before[2])};
  double four[4], fourOtherWay[4];
  tint::deltaE2000(first, second, third, before[0], before[1], before[2], four);
  tint::deltaE2000(before[0], before[1], before[2], first, second, third, fourOtherWay);
  const double wanted[4] = {alone[0], alone[1], aloneBefore[0], aloneBefore[1]};
  const double got[3][4] = {{both[0], both[1], wanted[2], wanted[3]},
                            {four[0], four[1], four[2], four[3]},
                            {fourOtherWay[2], fourOtherWay[3], fourOtherWay[0], fourOtherWay[1]}};
  const char* const ways[3] = {"two at once", "four at once, first", "four at once, second"};
  for (int way = 0; way < 3; ++way) {
    for (int k = 0; k < 4; ++k) {
      if (bitsOf(got[way][k]) != bitsOf(wanted[k])) {
        return testing::AssertionFailure()
               << "from " << describe(first) << " to " << describe(second) << " and " << describe(third) << " (beside "
               << describe(before[0]) << " to " << describe(before[1]) << " and " << describe(before[2]) << "): pair "
               << k << " gives " << got[way][k] << " " << ways[way] << " and " << wanted[k] << " alone";
      }
    }
  }
  before[0] = first, before[1] = second, before[2] = third;
  return testing::AssertionSuccess();
}

// The two pairs (or two pixels' four) go side by side through the same
// steps, each lane taking its own way where one pair alone would branch. Where the two lanes part
// ways, each must still give its pair's own value: pairs made to part at
// every branch (one way in one lane, the other in the other, in both
// orders, jittered around the case), then random pairs of the kinds the
// check meets.
TEST(Colour, DeltaE2000OfTwoOrFourPairsAtOnceIsEachPairsOwn) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> jitter(-3.0, 3.0), spread(0.5, 1.5), unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Hues in degrees: the first colour's, and each other's as an angle from
  // it; chroma about 40, far above where a* is stretched much.
  const auto hues = [&](double first, double second, double third) {
    const double h = first + jitter(random);
    const double L = 30 + 40 * unit(random);
    return std::array<Lab, 3>{polar(L, 40 * spread(random), h),
                              polar(L + jitter(random), 40 * spread(random), second + jitter(random)),
                              polar(L - jitter(random), 40 * spread(random), third + jitter(random))};
  };
  const struct {
    const char* name;
    std::function<std::array<Lab, 3>()> make;  // a first colour, one to measure one way, one the other
  } cases[] = {
      {"hues more than 90 degrees apart (one lane) and less (the other)", [&] { return hues(30, 150, 70); }},
      {"mean hue steeper than 45 degrees and less steep", [&] { return hues(40, 62, 18); }},
      {"mean hue past 90 degrees (a' < 0) and before", [&] { return hues(80, 132, 48); }},
      {"mean hue below the a* axis (b' < 0) and above", [&] { return hues(-30, -62, 42); }},
      {"mean hue in the third quadrant and in the fourth", [&] { return hues(250, 210, 300); }},
      {"rotation term left out (mean hue 105) and not (135)", [&] { return hues(100, 110, 170); }},
      {"rotation term left out (mean hue 60) and not (mean hue 275)", [&] { return hues(0, 120, 190); }},
      {"a colour without chroma and one with",
       [&] {
         auto c = hues(50, 0, 80);
         c[1] = Lab{c[1].L, 0, 0};
         return c;
       }},
      {"a first colour without chroma",
       [&] {
         auto c = hues(50, 10, 80);
         c[0] = Lab{c[0].L, 0, 0};
         return c;
       }},
      {"hues exactly opposite and not",
       [&] {
         auto c = hues(70, 0, 120);
         c[1] = Lab{c[1].L, -0.7 * c[0].a, -0.7 * c[0].b};
         return c;
       }},
      {"mean hue on the +a* axis and off it",
       [&] {
         auto c = hues(8, 0, 40);
         c[1] = Lab{c[1].L, 0.8 * c[0].a, -0.8 * c[0].b};
         return c;
       }},
      {"the same colour and another",
       [&] {
         auto c = hues(150, 0, 170);
         c[1] = c[0];
         return c;
       }},
      {"a difference of 1e-160, whose square is below the normal range, and a large one",
       [&] {
         auto c = hues(60, 0, 300);
         c[1] = Lab{c[0].L + 1e-160, c[0].a - 1e-160, c[0].b + 2e-160};
         return c;
       }},
      {"not a number and a colour",
       [&] {
         auto c = hues(60, 0, 100);
         c[1] = Lab{c[1].L, nan, c[1].b};
         return c;
       }},
      {"an infinite a* and a colour",
       [&] {
         auto c = hues(60, 0, 100);
         c[1] = Lab{c[1].L, -infinity, c[1].b};
         return c;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 500; ++i) {
      const auto [first, second, third] = c.make();
      ASSERT_TRUE(twoAtOnceAreEachAlone(first, second, third));
      ASSERT_TRUE(twoAtOnceAreEachAlone(first, third, second));
    }
  }

  std::uniform_real_distribution<double> lightness(0.0, 100.0), axis(-128.0, 128.0), near(-3.0, 3.0),
      neutral(-2.0, 2.0);
  const auto any = [&] { return Lab{lightness(random), axis(random), axis(random)}; };
  const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  const auto word = [&] { return static_cast<std::uint16_t>(random() & 0xFFFF); };
  const std::function<Lab(const Lab&)> kinds[] = {
      [&](const Lab&) { return any(); },
      [&](const Lab& first) {
        return Lab{first.L + near(random), first.a + near(random), first.b + near(random)};
      },
      [&](const Lab&) {
        return Lab{lightness(random), neutral(random), neutral(random)};
      },
      [&](const Lab&) { return colours().convert(byte(), byte(), byte()); },
      [&](const Lab&) { return colours().convert(word(), word(), word()); },
  };
  for (int i = 0; i < 200000; ++i) {
    const std::size_t kind = random() % std::size(kinds);
    const Lab first = kind == 3 ? colours().convert(byte(), byte(), byte()) : any();
    const Lab second = kinds[kind](first);
    ASSERT_TRUE(twoAtOnceAreEachAlone(first, second, kinds[random() % std::size(kinds)](first))) << i;
  }
}

// Where the mean hue is far from 275°, deltaE2000 leaves the rotation term
// out: by then it is too small to change the sum's last bit. Held to the
// formula with the term, bit for bit, on pairs whose mean hue lies around
// the limit, where the term comes nearest to counting (drawn from 112° to
// 128° in a*, b*; over a third of them have z² = ((h̄' − 275°)/25°)² from 37
// to 40, h̄' from 117° to 123°, and half of them have z² ≥ 38): half of them
// of one lightness and high chroma, where the term is largest beside the
// sum; and on pairs of every kind.
TEST(Colour, DeltaE2000LeavesOutTheRotationTermOnlyWhereItCannotChangeTheResult) {
  std::mt19937_64 random(38);
  std::uniform_real_distribution<double> meanHue(112.0, 128.0), halfApart(0.0, 30.0), lightness(0.0, 100.0),
      chroma(0.5, 128.0), highChroma(50.0, 128.0), near(-3.0, 3.0), axis(-128.0, 128.0);
  const auto same = [](const Lab& first, const Lab& second) {
    return bitsOf(tint::deltaE2000(first, second)) == bitsOf(tint::deltaE2000WithEveryTerm(first, second));
  };
  for (int i = 0; i < 200000; ++i) {
    const double mean = meanHue(random), half = halfApart(random);
    const bool worst = i % 2 == 0;
    const double L1 = lightness(random), L2 = worst ? L1 : lightness(random);
    const Lab first = polar(L1, worst ? highChroma(random) : chroma(random), mean - half);
    const Lab second = polar(L2, worst ? highChroma(random) : chroma(random), mean + half);
    ASSERT_TRUE(same(first, second)) << describe(first) << " " << describe(second);
    ASSERT_TRUE(same(second, first)) << describe(first) << " " << describe(second);
    // And in a lane beside a pair whose term counts (a mean hue 50° on).
    const Lab third = polar(L2, chroma(random), mean - half + 100);
    double both[2];
    tint::deltaE2000(first, second, third, both);
    ASSERT_EQ(bitsOf(both[0]), bitsOf(tint::deltaE2000WithEveryTerm(first, second)));
    ASSERT_EQ(bitsOf(both[1]), bitsOf(tint::deltaE2000WithEveryTerm(first, third)));
  }
  for (int i = 0; i < 100000; ++i) {
    const Lab first{lightness(random), axis(random), axis(random)};
    const Lab second = i % 2 ? Lab{lightness(random), axis(random), axis(random)}
                             : Lab{first.L + near(random), first.a + near(random), first.b + near(random)};
    ASSERT_TRUE(same(first, second)) << describe(first) << " " << describe(second);
  }
}

// Where the library's hue arithmetic branches, its value jumps: at hues
// 180° apart (which way ΔH' and the mean hue turn) and at a mean hue on the
// +a* axis (where the rotation term's weight jumps from its value at 360° to
// its value at 0°). Pairs on and around both, in a* b* and in the a' b' the
// formula turns the hues in: every value within 1e-9 of the library's, and
// on the branches and very near them the library's own.
TEST(Colour, DeltaE2000TakesTheLibrarysBranchesAtTheHueDiscontinuities) {
  const double offsets[] = {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6, -1e-6, 1e-4, -1e-4, 0.05, -0.05, 0.2, -0.2, 3};
  int onBranch = 0;
  const auto check = [&](const Lab& first, const Lab& second, double offset) {
    const double ours = tint::deltaE2000(first, second);
    const double library = libraryDeltaE2000(first, second);
    ASSERT_NEAR(ours, library, 1e-9) << offset;
    if (std::fabs(offset) <= 1e-4) {
      ASSERT_EQ(ours, library) << offset;
      ++onBranch;
    }
  };
  for (double hue = 0.0; hue < 360.0; hue += 7.25) {
    for (const double chroma : {0.3, 4.0, 45.0}) {
      SCOPED_TRACE(hue);
      SCOPED_TRACE(chroma);
      const Lab first = polar(52.0, chroma, hue);
      for (const double offset : offsets) {
        // Hues 180° apart, give or take the offset; and exactly opposite in
        // a*, b*, so exactly opposite in a', b' too.
        check(first, polar(47.0, chroma * 1.3, hue + 180.0 + offset), offset);
        check(polar(47.0, chroma * 1.3, hue + 180.0 + offset), first, offset);
      }
      check(first, Lab{48.0, -0.7 * first.a, -0.7 * first.b}, 0.0);
      // A mean hue on the +a* axis, give or take the offset: the two hues
      // on either side of it, or both on one side.
      for (const double offset : offsets) {
        for (const double spread : {0.0, 1e-7, 0.01, 5.0, 60.0}) {
          check(polar(52.0, chroma, offset - spread), polar(55.0, chroma * 0.8, offset + spread), offset);
        }
      }
    }
  }
  // Hues at exactly 0° and, for a b* just below 0, at 360°.
  for (const double b : {0.0, -0.0, -1e-300, -1e-20, 1e-20}) {
    check(Lab{50, 10, b}, Lab{52, 9, -b}, 0.0);
    check(Lab{50, 10, b}, Lab{52, -9, b}, 0.0);
  }
  EXPECT_GT(onBranch, 1000);
}

TEST(Colour, DeltaE1976IsTheLibrarysWithinAUnitOfTheLastDigit) {
  std::mt19937_64 random(1976);
  std::uniform_real_distribution<double> lightness(0.0, 100.0), axis(-128.0, 128.0);
  for (int i = 0; i < 200000; ++i) {
    const Lab first{lightness(random), axis(random), axis(random)};
    const Lab second{lightness(random), axis(random), axis(random)};
    const double library = cmsDeltaE(&first, &second);
    ASSERT_LE(std::fabs(tint::deltaE1976(first, second) - library), library * 0x1p-52) << i;
  }
}

TEST(Colour, DeltaE1976IsTheDistanceInLab) {
  EXPECT_DOUBLE_EQ(tint::deltaE1976(Lab{50, 0, 0}, Lab{53, 4, 0}), 5.0);
  EXPECT_DOUBLE_EQ(tint::deltaE1976(Lab{20, -3, 7}, Lab{32, -3, -2}), 15.0);
  // Pair 17 of the table: the two formulas part ways.
  EXPECT_NEAR(tint::deltaE1976(Lab{50, 2.5, 0}, Lab{73, 25, -18}), std::sqrt(23.0 * 23 + 22.5 * 22.5 + 18.0 * 18),
              1e-12);
}

TEST(Colour, WhiteBlackAndGreysAreNeutralRelativeToD50) {
  const Lab white = labOf({255, 255, 255});
  EXPECT_NEAR(white.L, 100.0, 1e-4);
  EXPECT_NEAR(white.a, 0.0, 1e-4);
  EXPECT_NEAR(white.b, 0.0, 1e-4);
  const Lab black = labOf({0, 0, 0});
  EXPECT_NEAR(black.L, 0.0, 1e-4);
  EXPECT_NEAR(black.a, 0.0, 1e-4);
  EXPECT_NEAR(black.b, 0.0, 1e-4);
  // A grey's L* from the sRGB curve and the CIE lightness formula by hand:
  // 128/255 linearizes to ((0.50196 + 0.055) / 1.055)^2.4 = 0.215861, whose
  // cube root times 116, less 16, is 53.5850.
  for (const int v : {1, 10, 64, 128, 200, 254}) {
    SCOPED_TRACE(v);
    const double s = v / 255.0;
    const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    const double lightness = linear > 216.0 / 24389.0 ? 116.0 * std::cbrt(linear) - 16.0 : 24389.0 / 27.0 * linear;
    const Lab grey = labOf({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)});
    EXPECT_NEAR(grey.L, lightness, 2e-4);
    EXPECT_NEAR(grey.a, 0.0, 1e-4);
    EXPECT_NEAR(grey.b, 0.0, 1e-4);
  }
  EXPECT_NEAR(labOf({128, 128, 128}).L, 53.5850, 1e-4);
}

TEST(Colour, PrimariesMatchPublishedD50Values) {
  // sRGB primaries in CIELAB D50 (Bradford-adapted sRGB), as tabulated by
  // B. Lindbloom's RGB working-space data and colour calculator. Within
  // 0.02: published values use the D50 white (0.96422, 1, 0.82521) and
  // rounded matrices, the ICC connection space (0.9642, 1, 0.8249).
  const struct {
    Rgb rgb;
    double L, a, b;
  } primaries[] = {
      {{255, 0, 0}, 54.29, 80.81, 69.89},
      {{0, 255, 0}, 87.82, -79.29, 80.99},
      {{0, 0, 255}, 29.57, 68.30, -112.03},
  };
  for (const auto& p : primaries) {
    SCOPED_TRACE(p.L);
    const Lab lab = labOf(p.rgb);
    EXPECT_NEAR(lab.L, p.L, 0.02);
    EXPECT_NEAR(lab.a, p.a, 0.02);
    EXPECT_NEAR(lab.b, p.b, 0.02);
  }
}

TEST(Colour, ConvertingInBulkGivesEachColoursOwnResult) {
  std::vector<std::uint8_t> rgb;
  std::mt19937 random(11);
  for (int i = 0; i < 3 * 1000; ++i) rgb.push_back(static_cast<std::uint8_t>(random()));
  std::vector<Lab> bulk(1000);
  colours().convert(rgb.data(), bulk.data(), bulk.size());
  for (std::size_t i = 0; i < bulk.size(); i += 37) {
    const Lab one = colours().convert(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    EXPECT_EQ(one.L, bulk[i].L);
    EXPECT_EQ(one.a, bulk[i].a);
    EXPECT_EQ(one.b, bulk[i].b);
  }
}

// --- Colour spaces ---------------------------------------------------------

using testing_support::iccProfileFile;
using testing_support::savedProfile;

// A grey profile of gamma 2.2, made by Little CMS: always at hand.
std::string gammaGreyProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const std::string bytes = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  return bytes;
}

// ICC profiles store their numbers most significant byte first.
void putU32BigEndian(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

bool sameLab(const Lab& a, const Lab& b) { return a.L == b.L && a.a == b.a && a.b == b.b; }

// v/255 and 257·v/65535 are the same level: an 8-bit colour and its 16-bit
// equal must convert to the same bits, which lets the check take an 8-bit
// image's samples as 16-bit levels beside a 16-bit image.
TEST(ColourSpace, AByteAndTheSameLevelIn16BitsGiveTheSameLab) {
  std::vector<std::pair<std::string, std::string>> profiles = {{"built-in sRGB", ""},
                                                               {"grey, gamma 2.2", gammaGreyProfile()}};
  const std::string adobe = iccProfileFile("compatibleWithAdobeRGB1998.icc");
  if (!adobe.empty()) profiles.emplace_back("Adobe RGB", adobe);
  std::mt19937 random(257);
  for (const auto& [name, bytes] : profiles) {
    SCOPED_TRACE(name);
    const tint::ColourSpace space(bytes);
    for (int i = 0; i < 256 + 100000; ++i) {
      const auto r = static_cast<std::uint8_t>(i < 256 ? static_cast<unsigned>(i) : random());
      const auto g = static_cast<std::uint8_t>(i < 256 ? static_cast<unsigned>(i) : random());
      const auto b = static_cast<std::uint8_t>(i < 256 ? static_cast<unsigned>(i) : random());
      const auto word = [](std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); };
      ASSERT_TRUE(sameLab(space.convert(r, g, b), space.convert(word(r), word(g), word(b))))
          << int{r} << " " << int{g} << " " << int{b};
    }
  }
}

// The reference's profile decides the colours: greys follow its tone curve
// (Adobe RGB's gamma, 563/256, not sRGB's), and the same bytes are other
// colours than in sRGB.
TEST(ColourSpace, AnEmbeddedRgbProfileIsNamedAndItsToneCurveHolds) {
  const std::string adobe = iccProfileFile("compatibleWithAdobeRGB1998.icc");
  if (adobe.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  const tint::ColourSpace space(adobe);
  EXPECT_EQ(space.name(), "Compatible with Adobe RGB (1998)");
  EXPECT_TRUE(space.embedded());
  EXPECT_EQ(colours().name(), "sRGB");
  EXPECT_FALSE(colours().embedded());
  for (const int v : {1, 30, 64, 128, 200, 255}) {
    SCOPED_TRACE(v);
    const double linear = std::pow(v / 255.0, 563.0 / 256.0);
    const double lightness = linear > 216.0 / 24389.0 ? 116.0 * std::cbrt(linear) - 16.0 : 24389.0 / 27.0 * linear;
    const auto s = static_cast<std::uint8_t>(v);
    const Lab grey = space.convert(s, s, s);
    EXPECT_NEAR(grey.L, lightness, 2e-3);
    EXPECT_NEAR(grey.a, 0.0, 2e-3);
    EXPECT_NEAR(grey.b, 0.0, 2e-3);
  }
  // Adobe RGB's green is far more saturated than sRGB's.
  const Lab green = space.convert(std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{0});
  EXPECT_LT(green.a, labOf({0, 255, 0}).a - 20);
}

// A grey profile describes greys only: each channel takes its tone
// response, with sRGB's primaries and white. A grey pixel gets the grey
// profile's own CIELAB value; a colour gets what sRGB's primaries with that
// curve give. The profiles: one made by Little CMS of gamma 2.2 (whose RGB
// space is then sRGB's primaries with the gamma 2.2 curve), and Debian's
// grey profiles, one of them with a CIELAB connection space.
TEST(ColourSpace, AGreyProfileGivesGreysItsOwnValuesAndColoursSrgbsPrimaries) {
  std::vector<std::pair<std::string, std::string>> profiles = {{"gamma 2.2", gammaGreyProfile()}};
  for (const char* file : {"Gray.icc", "Gray-CIE_L.icc"}) {
    const std::string bytes = iccProfileFile(file);
    if (!bytes.empty()) profiles.emplace_back(file, bytes);
  }
  for (const auto& [name, bytes] : profiles) {
    SCOPED_TRACE(name);
    const tint::ColourSpace space(bytes);
    EXPECT_TRUE(space.embedded());
    cmsHPROFILE grey = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM own = cmsCreateTransform(grey, TYPE_GRAY_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsCloseProfile(grey);
    cmsCloseProfile(lab);
    ASSERT_NE(own, nullptr);
    for (std::uint32_t v = 0; v <= 65535; v += 97) {
      const auto w = static_cast<std::uint16_t>(v);
      Lab want{};
      cmsDoTransform(own, &w, &want, 1);
      const Lab got = space.convert(w, w, w);
      ASSERT_NEAR(got.L, want.L, 1e-4) << v;
      ASSERT_NEAR(got.a, 0.0, 1e-4) << v;
      ASSERT_NEAR(got.b, 0.0, 1e-4) << v;
    }
    cmsDeleteTransform(own);
  }
  EXPECT_EQ(tint::ColourSpace(profiles[0].second).name(), "gray built-in");

  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* const curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM want = cmsCreateTransform(rgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  cmsCloseProfile(rgb);
  cmsCloseProfile(lab);
  const tint::ColourSpace space(profiles[0].second);
  std::mt19937 random(22);
  for (int i = 0; i < 20000; ++i) {
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random())};
    Lab expected{};
    cmsDoTransform(want, c, &expected, 1);
    const Lab got = space.convert(c[0], c[1], c[2]);
    ASSERT_NEAR(got.L, expected.L, 1e-3) << i;
    ASSERT_NEAR(got.a, expected.a, 1e-3) << i;
    ASSERT_NEAR(got.b, expected.b, 1e-3) << i;
  }
  cmsDeleteTransform(want);
}

// A profile the check cannot take colours through is refused, whatever is
// wrong with it; the damaged ones are Little CMS's own sRGB profile, as a
// file embeds it, broken in the ways a file breaks.
TEST(ColourSpace, AProfileThatCannotBeUsedIsRefused) {
  const std::string srgb = savedProfile(cmsCreate_sRGBProfile());
  ASSERT_GT(srgb.size(), 200u);
  EXPECT_EQ(tint::ColourSpace(srgb).name(), "sRGB built-in");  // whole, it serves
  std::string cmyk = srgb;
  cmyk.replace(16, 4, "CMYK");
  // The red colorant's tag, which the conversion needs, said to lie far
  // beyond the end (a tag the conversion does not read may be damaged).
  std::string tagFar = srgb;
  for (std::size_t entry = 132; entry + 12 <= 132 + 12 * 64 && entry + 12 <= srgb.size(); entry += 12) {
    if (srgb.compare(entry, 4, "rXYZ") == 0) putU32BigEndian(tagFar, entry + 4, 0x7FFFFF00u);
  }
  ASSERT_NE(tagFar, srgb);
  std::string tagsCut = srgb;
  tagsCut.resize(srgb.size() - 40);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not_a_profile", std::string(300, 'x')},
      {"a_few_bytes", "acsp"},
      {"header_only", srgb.substr(0, 128)},
      {"tags_cut_short", tagsCut},
      {"a_tag_beyond_the_end", tagFar},
      {"cmyk_data", cmyk},
      {"lab_data", savedProfile(cmsCreateLab4Profile(nullptr))},
      {"xyz_data", savedProfile(cmsCreateXYZProfile())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing_support::refusalOf([&] { tint::ColourSpace space(c.bytes); }), tint::Refusal::UnusableProfile);
  }
}

// Descriptions are names on one line: control characters become spaces, and
// leading and trailing spaces go.
TEST(ColourSpace, TheNameIsTheDescriptionOnOneLine) {
  const auto named = [](const char* description) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    return tint::ColourSpace(savedProfile(p)).name();
  };
  EXPECT_EQ(named("  Studio\ncamera\t2 "), "Studio camera 2");
  EXPECT_EQ(named(""), "unnamed ICC profile");
  EXPECT_EQ(named(" \r\n "), "unnamed ICC profile");
  // Unicode text, as a profile stores it: UTF-16 units, a character beyond
  // the first 65536 as a pair of them.
  const auto wide = [](const std::vector<wchar_t>& units) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    const std::wstring s(units.begin(), units.end());
    cmsMLUsetWide(text, "en", "US", s.c_str());
    cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    return tint::ColourSpace(savedProfile(p)).name();
  };
  // 日本カメラ, a tab, then U+1F4F7 (a camera): UTF-8, the tab a space.
  EXPECT_EQ(wide({0x65E5, 0x672C, 0x30AB, 0x30E1, 0x30E9, 0x09, 0xD83D, 0xDCF7}),
            "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9 \xF0\x9F\x93\xB7");
}

}  // namespace
