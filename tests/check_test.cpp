// The checker's parts: the colour science it takes from Little CMS, the
// comparison and its figures, the report's layout and the error map.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/labtable.h"
#include "check/report.h"
#include "image/load.h"
#include "image/reader.h"
#include "model/model.h"
#include "pictures.h"
#include "plain_check.h"
#include "support.h"

namespace {

using testing_support::Rgb;
using testing_support::ScratchDir;
using tint::CoefficientTable;
using tint::Lab;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const tint::ColourSpace& colours() {
  static const tint::ColourSpace converter;
  return converter;
}

Lab labOf(Rgb c) { return colours().convert(c.r, c.g, c.b); }

// The ΔE 2000 the comparison keeps for a pair of pixels: deltaE2000, or the
// library's value where that lies near a step of the map's ramp.
double dE2000(Rgb a, Rgb b) {
  const Lab first = labOf(a), second = labOf(b);
  const double d = tint::deltaE2000(first, second);
  return tint::nearRampStep(d) ? cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0) : d;
}
double dE76(Rgb a, Rgb b) { return tint::deltaE1976(labOf(a), labOf(b)); }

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

TEST(Colour, DeltaE2000OfTwoPairsAtOnceIsEachPairsOwn) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lightness(0.0, 100.0), axis(-128.0, 128.0);
  const auto any = [&] { return Lab{lightness(random), axis(random), axis(random)}; };
  std::vector<Lab> specials = {{50, 0, 0}, {60, 2.5, 0}, {40, -2.5, 0}};  // no chroma; hues 180° apart
  for (int i = 0; i < 20000; ++i) {
    const Lab first = i < 3 ? specials[static_cast<std::size_t>(i)] : any();
    const Lab second = i < 3 ? specials[static_cast<std::size_t>((i + 1) % 3)] : any();
    const Lab third = any();
    double both[2];
    tint::deltaE2000(first, second, third, both);
    ASSERT_EQ(both[0], tint::deltaE2000(first, second)) << i;
    ASSERT_EQ(both[1], tint::deltaE2000(first, third)) << i;
  }
}

// A colour of lightness L, chroma C and hue h (degrees) in a*, b*.
Lab polar(double L, double C, double hueDegrees) {
  const double h = hueDegrees * 3.14159265358979323846 / 180.0;
  return {L, C * std::cos(h), C * std::sin(h)};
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

// --- Quantiles -----------------------------------------------------------

TEST(Quantile, InterpolatesBetweenOrderStatistics) {
  const struct {
    const char* name;
    std::vector<double> values;
    double p;
    double expected;
  } cases[] = {
      {"median_of_odd_count_is_the_middle", {9, 1, 5}, 0.5, 5},
      {"median_of_even_count_is_the_mean_of_the_middle_two", {7, 1, 3, 10}, 0.5, 5},
      {"p95_of_21_is_the_20th", {20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0.95, 19},
      {"p95_of_10_interpolates", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.95, 9.55},  // h = 8.55
      {"p95_of_2", {0, 10}, 0.95, 9.5},
      {"single_value", {4.25}, 0.95, 4.25},
      {"ties", {2, 2, 2, 2}, 0.5, 2},
      {"p0_is_the_least", {3, -1, 8}, 0.0, -1},
      {"p1_is_the_largest", {3, -1, 8}, 1.0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> v = c.values;
    EXPECT_NEAR(tint::quantile(v, c.p), c.expected, 1e-12);
  }
  std::vector<double> none;
  EXPECT_TRUE(std::isnan(tint::quantile(none, 0.5)));
}

TEST(Quantile, AgreesWithSortingOnManyValues) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(0.0, 50.0);
  for (const std::size_t n : {2u, 3u, 20u, 101u, 1000u, 4096u}) {
    SCOPED_TRACE(n);
    std::vector<double> v(n);
    for (double& x : v) x = std::floor(value(random) * 4) / 4;  // with ties
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (const double p : {0.5, 0.95, 0.99}) {
      const double h = p * static_cast<double>(n - 1);
      const auto low = static_cast<std::size_t>(h);
      const double expected =
          low + 1 < n ? sorted[low] + (h - static_cast<double>(low)) * (sorted[low + 1] - sorted[low]) : sorted[low];
      std::vector<double> work = v;
      EXPECT_EQ(tint::quantile(work, p), expected) << p;
    }
  }
}

// summarize takes the median and then the 95th percentile of each side's
// values, the masked ones (not-a-number) left out, the second search going
// on from where the first left the values.
TEST(Quantile, SummarizeTakesEachSidesMedianAndP95AsSortingDoes) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> value(0.0, 20.0);
  for (const std::size_t n : {1u, 2u, 3u, 4u, 21u, 1000u, 65537u}) {
    SCOPED_TRACE(n);
    tint::Comparison c;
    for (std::size_t i = 0; i < n; ++i) {
      c.before.push_back(random() % 7 == 0 ? kNaN : std::floor(value(random) * 8) / 8);  // ties too
      c.after.push_back(random() % 5 == 0 ? kNaN : value(random));
    }
    const auto expected = [](const tint::PixelValues& values, double p) {
      std::vector<double> v(values.begin(), values.end());
      v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
      if (v.empty()) return kNaN;
      std::sort(v.begin(), v.end());
      const double h = p * static_cast<double>(v.size() - 1);
      const auto low = static_cast<std::size_t>(h);
      return low + 1 < v.size() ? v[low] + (h - static_cast<double>(low)) * (v[low + 1] - v[low]) : v[low];
    };
    const double wanted[4] = {expected(c.before, 0.5), expected(c.before, 0.95), expected(c.after, 0.5),
                              expected(c.after, 0.95)};
    // The figures summarize does not compute start as not-a-number, as
    // compareImages leaves them when nothing is compared.
    c.figures.before.dE2000Median = c.figures.before.dE2000P95 = kNaN;
    c.figures.after.dE2000Median = c.figures.after.dE2000P95 = kNaN;
    const tint::Figures f = tint::summarize(std::move(c));
    const double got[4] = {f.before.dE2000Median, f.before.dE2000P95, f.after.dE2000Median, f.after.dE2000P95};
    for (int k = 0; k < 4; ++k) {
      if (std::isnan(wanted[k])) {
        EXPECT_TRUE(std::isnan(got[k])) << k;
      } else {
        EXPECT_EQ(got[k], wanted[k]) << k;
      }
    }
  }
}

// --- The table of colours ------------------------------------------------

// The table's places interleave the colours' bits and its values are found
// by counting the colours before them: every colour added, wherever it lies,
// must come back with its own conversion, and the table must hold each once.
TEST(LabTable, EachColourAddedHasItsOwnConversion) {
  std::vector<tint::PackedColour> added;
  for (std::uint32_t v = 0; v < 256; ++v) added.push_back(v * 0x010101u);  // every grey, black and white among them
  for (const tint::PackedColour c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0x000001u, 0xFFFFFEu, 0x800000u, 0x7FFFFFu}) {
    added.push_back(c);
  }
  std::mt19937 random(24);
  for (int i = 0; i < 60000; ++i) added.push_back(random() & 0xFFFFFFu);
  for (int i = 0; i < 20000; ++i) added.push_back(added[random() % added.size()]);  // some again

  tint::LabTable table;
  // Added from two threads at once, as the comparison's runs add them.
  const std::size_t half = added.size() / 2;
  std::thread other([&] {
    for (std::size_t i = half; i < added.size(); ++i) table.add(added[i]);
  });
  for (std::size_t i = 0; i < half; ++i) table.add(added[i]);
  other.join();
  table.convert(colours());

  std::vector<tint::PackedColour> distinct = added;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(table.size(), distinct.size());
  for (const tint::PackedColour c : distinct) {
    const Lab want = colours().convert(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c));
    const Lab& got = table.of(c);
    ASSERT_EQ(got.L, want.L) << std::hex << c;
    ASSERT_EQ(got.a, want.a) << std::hex << c;
    ASSERT_EQ(got.b, want.b) << std::hex << c;
  }

  tint::LabTable empty;
  empty.convert(colours());
  EXPECT_EQ(empty.size(), 0u);
}

// --- The comparison ------------------------------------------------------

struct Pair {
  tint::ByteImage reference;
  tint::ByteImage object;
};

Pair pairOf(int width, int height, const std::vector<Rgb>& ref, int objWidth, int objHeight,
            const std::vector<Rgb>& obj) {
  return {testing_support::planesOf<std::uint8_t>(width, height, ref),
          testing_support::planesOf<std::uint8_t>(objWidth, objHeight, obj)};
}

tint::Comparison compare(const Pair& p, const CoefficientTable& model) {
  return tint::compareImages(p.reference, p.object, model, colours());
}

tint::Figures figuresOf(const Pair& p, const CoefficientTable& model) { return tint::summarize(compare(p, model)); }

// Every figure of one side, for comparing whole sides.
std::vector<double> sideValues(const tint::SideFigures& s) {
  return {s.dE2000Mean,     s.dE2000Median,   s.dE2000P95,     s.dE2000Max,     s.dE76Mean,     s.channelMean[0],
          s.channelMean[1], s.channelMean[2], s.channelRms[0], s.channelRms[1], s.channelRms[2]};
}

// Each output channel the constant `level` (on the 0..1 scale).
CoefficientTable constantModel(double level) {
  CoefficientTable t{};
  for (int ch = 0; ch < tint::kChannelCount; ++ch) t[tint::coefficientIndex(tint::kConstant, ch)] = level;
  return t;
}

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGreen{0, 255, 0}, kGrey{128, 128, 128};
constexpr Rgb kOrange{200, 100, 50};

TEST(Compare, EqualImagesUnderTheIdentityGiveZerosEverywhere) {
  const std::vector<Rgb> pixels = testing_support::asymmetricPixels(5, 3);
  const tint::Figures f = figuresOf(pairOf(5, 3, pixels, 5, 3, pixels), tint::identityModel());
  EXPECT_EQ(f.compared, 15);
  EXPECT_EQ(f.masked, 0);
  for (const tint::SideFigures* side : {&f.before, &f.after}) {
    for (const double v : sideValues(*side)) EXPECT_EQ(v, 0.0);
  }
  // Every difference is the largest: the first pixel is the worst.
  EXPECT_EQ(f.worstX, 0);
  EXPECT_EQ(f.worstY, 0);
}

// A pair worked out by hand. The reference is 3 × 2; the object image is
// larger (its extra column and row are never looked at). The model sends
// every pixel to the constant 0.5, i.e. 127.5, which the writer rounds to
// the grey 128 (halves away from zero).
//
//   position  reference       object          after
//   (0, 0)    white           black           grey
//   (1, 0)    black           black           grey
//   (2, 0)    pure green      -               -       masked in the reference
//   (0, 1)    white           pure green      -       masked in the object
//   (1, 1)    (200, 100, 50)  white           grey
//   (2, 1)    black           grey            grey
//
// Four pixels are compared, two masked. The grey differences are known in
// closed form: for two neutral colours ΔE 2000 = |ΔL*| / SL with
// SL = 1 + 0.015 (L̄ − 50)² / √(20 + (L̄ − 50)²), and ΔE 1976 = |ΔL*|; the grey
// 128 has L* 53.5850. So white-black is 100 (L̄ = 50), black-grey
// 53.5850 / 1.34182 = 39.9345, white-grey 46.4150 / 1.39641 = 33.2390.
// The orange's two differences come from the formula (41.6232 to white,
// 25.7929 to the grey).
//
// Before, sorted: 0, 39.9345, 41.6232, 100. The median of four is the mean of
// the middle two; the 95th percentile sits at h = 0.95 · 3 = 2.85, 85 % of the
// way from the third value to the fourth.
// After, sorted: 25.7929, 33.2390, 39.9345, 39.9345; the largest is shared by
// (1, 0) and (2, 1), and the first in reading order, (1, 0), is the worst.
TEST(Compare, HandMadePairGivesTheFiguresWorkedOutByHand) {
  const std::vector<Rgb> ref = {kWhite, kBlack, kGreen, kWhite, kOrange, kBlack};
  const std::vector<Rgb> obj = {kBlack, kBlack, {10, 20, 30}, {1, 2, 3},  // row 0 and the extra column
                                kGreen, kWhite, kGrey,        {4, 5, 6},  // row 1
                                kGrey,  kGrey,  kGrey,        kGrey};     // the extra row
  const tint::Figures f = figuresOf(pairOf(3, 2, ref, 4, 3, obj), constantModel(0.5));

  const double whiteBlack = dE2000(kWhite, kBlack);
  const double blackGrey = dE2000(kBlack, kGrey);
  const double whiteGrey = dE2000(kWhite, kGrey);
  const double orangeWhite = dE2000(kOrange, kWhite);
  const double orangeGrey = dE2000(kOrange, kGrey);
  EXPECT_NEAR(whiteBlack, 100.0, 1e-4);
  const auto neutral = [](double l1, double l2) {
    const double mean = (l1 + l2) / 2 - 50;
    return std::fabs(l1 - l2) / (1 + 0.015 * mean * mean / std::sqrt(20 + mean * mean));
  };
  const double greyL = labOf(kGrey).L;
  EXPECT_NEAR(blackGrey, neutral(0, greyL), 1e-4);
  EXPECT_NEAR(whiteGrey, neutral(100, greyL), 1e-4);
  EXPECT_NEAR(blackGrey, 39.9345, 1e-4);
  EXPECT_NEAR(whiteGrey, 33.2390, 1e-4);
  EXPECT_NEAR(orangeWhite, 41.6232, 1e-4);
  EXPECT_NEAR(orangeGrey, 25.7929, 1e-4);

  EXPECT_EQ(f.compared, 4);
  EXPECT_EQ(f.masked, 2);

  EXPECT_NEAR(f.before.dE2000Mean, (whiteBlack + 0 + orangeWhite + blackGrey) / 4, 1e-12);
  EXPECT_NEAR(f.before.dE2000Median, (blackGrey + orangeWhite) / 2, 1e-12);
  EXPECT_NEAR(f.before.dE2000P95, orangeWhite + 0.85 * (whiteBlack - orangeWhite), 1e-12);
  EXPECT_EQ(f.before.dE2000Max, whiteBlack);
  EXPECT_NEAR(f.before.dE76Mean, (dE76(kWhite, kBlack) + 0 + dE76(kOrange, kWhite) + dE76(kBlack, kGrey)) / 4, 1e-12);
  EXPECT_NEAR(f.before.dE76Mean, (100 + 0 + 75.4614 + 53.5850) / 4, 1e-4);

  EXPECT_NEAR(f.after.dE2000Mean, (whiteGrey + blackGrey + orangeGrey + blackGrey) / 4, 1e-12);
  EXPECT_NEAR(f.after.dE2000Median, (whiteGrey + blackGrey) / 2, 1e-12);
  EXPECT_NEAR(f.after.dE2000P95, blackGrey, 1e-12);  // between two equal values
  EXPECT_EQ(f.after.dE2000Max, blackGrey);
  EXPECT_NEAR(f.after.dE76Mean, (46.4150 + 53.5850 + 59.9895 + 53.5850) / 4, 1e-4);
  EXPECT_EQ(f.worstX, 1);
  EXPECT_EQ(f.worstY, 0);

  // Per channel, reference minus object: red 255, 0, 55, 128 before and
  // 127, 128, 72, 128 after; green 255, 0, 155, 128 and 127, 128, 28, 128;
  // blue 255, 0, 205, 128 and 127, 128, 78, 128.
  EXPECT_DOUBLE_EQ(f.before.channelMean[0], 438.0 / 4);
  EXPECT_DOUBLE_EQ(f.before.channelMean[1], 538.0 / 4);
  EXPECT_DOUBLE_EQ(f.before.channelMean[2], 588.0 / 4);
  EXPECT_DOUBLE_EQ(f.before.channelRms[0], std::sqrt((65025.0 + 3025 + 16384) / 4));
  EXPECT_DOUBLE_EQ(f.before.channelRms[1], std::sqrt((65025.0 + 24025 + 16384) / 4));
  EXPECT_DOUBLE_EQ(f.before.channelRms[2], std::sqrt((65025.0 + 42025 + 16384) / 4));
  EXPECT_DOUBLE_EQ(f.after.channelMean[0], 455.0 / 4);
  EXPECT_DOUBLE_EQ(f.after.channelMean[1], 411.0 / 4);
  EXPECT_DOUBLE_EQ(f.after.channelMean[2], 461.0 / 4);
  EXPECT_DOUBLE_EQ(f.after.channelRms[0], std::sqrt((16129.0 + 16384 + 5184 + 16384) / 4));
  EXPECT_DOUBLE_EQ(f.after.channelRms[1], std::sqrt((16129.0 + 16384 + 784 + 16384) / 4));
  EXPECT_DOUBLE_EQ(f.after.channelRms[2], std::sqrt((16129.0 + 16384 + 6084 + 16384) / 4));
}

TEST(Compare, MaskedPixelsAreLeftOutOnBothSides) {
  // Three pixels compared among four masked ones, against the same three
  // pixels alone: every figure is the same, whatever the masked pixels hold.
  const std::vector<Rgb> refKept = {{200, 30, 40}, {20, 220, 90}, {90, 90, 250}};
  const std::vector<Rgb> objKept = {{180, 60, 10}, {60, 200, 100}, {120, 70, 200}};
  const std::vector<Rgb> ref = {refKept[0], kGreen, {1, 2, 3}, refKept[1], kGreen, {9, 9, 9}, refKept[2]};
  const std::vector<Rgb> obj = {objKept[0], {250, 1, 1}, kGreen, objKept[1], kGreen, kGreen, objKept[2]};
  CoefficientTable model = tint::identityModel();
  model[tint::coefficientIndex(tint::kConstant, 1)] = 0.1;  // after differs from before
  const tint::Figures withMask = figuresOf(pairOf(7, 1, ref, 7, 1, obj), model);
  const tint::Figures alone = figuresOf(pairOf(3, 1, refKept, 3, 1, objKept), model);
  EXPECT_EQ(withMask.compared, 3);
  EXPECT_EQ(withMask.masked, 4);
  EXPECT_EQ(sideValues(withMask.before), sideValues(alone.before));
  EXPECT_EQ(sideValues(withMask.after), sideValues(alone.after));

  // Every pixel masked: nothing to report, and nothing made up.
  const tint::Figures none = figuresOf(pairOf(2, 1, {kGreen, kWhite}, 2, 1, {kBlack, kGreen}), model);
  EXPECT_EQ(none.compared, 0);
  EXPECT_EQ(none.masked, 2);
  for (const double v : sideValues(none.after)) EXPECT_TRUE(std::isnan(v));
  for (const double v : sideValues(none.before)) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(none.worstX, -1);
}

TEST(Compare, ADegenerateModelIsMeasuredNotRefused) {
  // Non-finite coefficients: a not-a-number output is written as 0, +inf as
  // 255 and -inf as 0, so this model turns every pixel pure green.
  CoefficientTable model = tint::identityModel();
  model[tint::coefficientIndex(tint::kR, 0)] = kNaN;
  model[tint::coefficientIndex(tint::kConstant, 1)] = std::numeric_limits<double>::infinity();
  model[tint::coefficientIndex(tint::kB, 2)] = -std::numeric_limits<double>::infinity();
  const std::vector<Rgb> ref = testing_support::asymmetricPixels(4, 3);
  std::vector<Rgb> obj = ref;
  for (Rgb& p : obj) p.r = static_cast<std::uint8_t>(p.r / 2);
  const tint::Figures f = figuresOf(pairOf(4, 3, ref, 4, 3, obj), model);
  // Green is the mask colour, but only the two inputs decide what is
  // masked: the corrected pixels are all compared, and the figures say how
  // bad the model is.
  EXPECT_EQ(f.compared, 12);
  double expectedMean = 0.0;
  for (const Rgb& p : ref) expectedMean += dE2000(p, kGreen);
  EXPECT_NEAR(f.after.dE2000Mean, expectedMean / 12, 1e-9);
  EXPECT_GT(f.after.dE2000Mean, 5 * f.before.dE2000Mean);
  for (const double v : sideValues(f.after)) EXPECT_TRUE(std::isfinite(v));
}

// The comparison written out the plain way: every pixel converted and
// compared on its own, the sums taken along each row and then over the rows.
// The hash tables and the threads of compareImages must give the same bits.
// A pair of many colours: half the pixels from a small palette, so colours
// and pairs repeat (and neighbours are often alike); the rest anything, so
// the table of colours is large; a few masked in either image. And a model
// with every kind of term near the identity.
struct RandomPair {
  int width = 512, height = 300;  // three runs of rows, shared out over the cores
  std::vector<Rgb> ref, obj;
  CoefficientTable model{};

  RandomPair() {
    std::mt19937 random(3);
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    for (int i = 0; i < width * height; ++i) {
      const bool palette = random() % 2 == 0;
      const Rgb r = palette ? Rgb{static_cast<std::uint8_t>(random() % 4 * 60), 100, 30} : Rgb{byte(), byte(), byte()};
      Rgb o = palette ? Rgb{static_cast<std::uint8_t>(r.r / 2), 110, 40} : Rgb{byte(), byte(), byte()};
      if (random() % 50 == 0) o = kGreen;
      ref.push_back(random() % 60 == 0 ? kGreen : r);
      obj.push_back(o);
    }
    for (std::size_t k = 0; k < model.size(); ++k) model[k] = 0.3 * std::sin(1.7 * static_cast<double>(k));
    for (int ch = 0; ch < 3; ++ch) model[tint::coefficientIndex(tint::linearTerm(ch), ch)] += 1.0;
  }
  bool masked(std::size_t i) const {
    return tint::isMaskColour(ref[i].r, ref[i].g, ref[i].b) || tint::isMaskColour(obj[i].r, obj[i].g, obj[i].b);
  }
  Rgb corrected(std::size_t i) const {
    double out[3];
    tint::correctPixel(model, obj[i].r, obj[i].g, obj[i].b, out);
    return {tint::sampleToByte(out[0]), tint::sampleToByte(out[1]), tint::sampleToByte(out[2])};
  }
};

// The comparison written out the plain way: every pixel converted and
// compared on its own, the sums taken along each row and then over the rows.
// The table of colours, the reuse of the last pair, the pairs measured side
// by side and the threads of compareImages must give the same bits.
TEST(Compare, SameBitsAsThePlainComputation) {
  const RandomPair fixture;
  const int width = fixture.width, height = fixture.height;
  const std::vector<Rgb>& ref = fixture.ref;
  const std::vector<Rgb>& obj = fixture.obj;
  const CoefficientTable& model = fixture.model;

  const Pair p = pairOf(width, height, ref, width, height, obj);
  tint::Comparison c = compare(p, model);

  double sum[2][2] = {};  // [before, after][ΔE 2000, ΔE 1976]
  std::uint64_t absolute[2][3] = {}, squared[2][3] = {};
  std::int64_t compared = 0;
  double largest = -1;
  int worst = -1;
  for (int y = 0; y < height; ++y) {
    double row[2][2] = {};
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * width + x);
      if (fixture.masked(i)) {
        ASSERT_TRUE(std::isnan(c.before[i]) && std::isnan(c.after[i]));
        continue;
      }
      const Rgb sides[2] = {obj[i], fixture.corrected(i)};
      for (int s = 0; s < 2; ++s) {
        const double d00 = dE2000(ref[i], sides[s]);
        ASSERT_EQ(s == 0 ? c.before[i] : c.after[i], d00) << i;
        row[s][0] += d00;
        row[s][1] += dE76(ref[i], sides[s]);
        const int rd[3] = {ref[i].r - sides[s].r, ref[i].g - sides[s].g, ref[i].b - sides[s].b};
        for (int ch = 0; ch < 3; ++ch) {
          absolute[s][ch] += static_cast<std::uint64_t>(std::abs(rd[ch]));
          squared[s][ch] += static_cast<std::uint64_t>(rd[ch] * rd[ch]);
        }
        if (s == 1 && d00 > largest) {
          largest = d00;
          worst = static_cast<int>(i);
        }
      }
      ++compared;
    }
    for (int s = 0; s < 2; ++s) {
      sum[s][0] += row[s][0];
      sum[s][1] += row[s][1];
    }
  }
  const tint::Figures f = c.figures;
  EXPECT_EQ(f.compared, compared);
  EXPECT_EQ(f.masked, width * height - compared);
  const tint::SideFigures* sides[2] = {&f.before, &f.after};
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(sides[s]->dE2000Mean, sum[s][0] / static_cast<double>(compared));
    EXPECT_EQ(sides[s]->dE76Mean, sum[s][1] / static_cast<double>(compared));
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(sides[s]->channelMean[ch], static_cast<double>(absolute[s][ch]) / static_cast<double>(compared));
      EXPECT_EQ(sides[s]->channelRms[ch],
                std::sqrt(static_cast<double>(squared[s][ch]) / static_cast<double>(compared)));
    }
  }
  EXPECT_EQ(f.after.dE2000Max, largest);
  EXPECT_EQ(f.worstY * width + f.worstX, worst);
}

// The map is drawn from the comparison's values, which are computed by our
// formula: it must be the very map the library's values give.
TEST(Compare, TheMapIsDrawnAsFromTheLibrarysValues) {
  const RandomPair fixture;
  const tint::Comparison c = compare(
      pairOf(fixture.width, fixture.height, fixture.ref, fixture.width, fixture.height, fixture.obj), fixture.model);
  for (std::size_t i = 0; i < c.after.size(); ++i) {
    if (fixture.masked(i)) continue;
    const Lab reference = labOf(fixture.ref[i]), corrected = labOf(fixture.corrected(i));
    const double library = cmsCIE2000DeltaE(&reference, &corrected, 1.0, 1.0, 1.0);
    ASSERT_NEAR(c.after[i], library, 1e-9) << i;
    ASSERT_TRUE(tint::rampColour(c.after[i]) == tint::rampColour(library)) << i;
  }

  // Two pairs whose difference lies within 1e-7 of a step of the ramp (found
  // by searching the colours): there the library's own value is kept.
  const std::vector<Rgb> ref = {{0x33, 0x66, 0xCC}, {0xC8, 0x64, 0x32}};
  const std::vector<Rgb> obj = {{0x3B, 0x65, 0xFF}, {0xD8, 0x4B, 0x3B}};
  const tint::Comparison near = compare(pairOf(2, 1, ref, 2, 1, obj), tint::identityModel());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Lab first = labOf(ref[i]), second = labOf(obj[i]);
    ASSERT_TRUE(tint::nearRampStep(tint::deltaE2000(first, second)));
    EXPECT_EQ(near.after[i], cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0));
    EXPECT_EQ(near.before[i], near.after[i]);
  }
}

// --- Images of 16-bit samples ------------------------------------------------

using testing_support::Samples;

// A picture for the comparison at `depth` (3 channels, or 4 with alpha):
// half its pixels from a small palette, so that pairs and neighbours repeat;
// the rest anything; one in 40 the mask colour of its depth. An 8-bit
// picture is the 16-bit one of the same seed with each sample's high byte.
Samples widePicture(int width, int height, int depth, unsigned seed, int channels = 3) {
  std::mt19937 random(seed);
  Samples s{width, height, channels, depth, {}};
  for (int i = 0; i < width * height; ++i) {
    std::uint16_t c[4] = {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                          static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
    if (random() % 2 == 0) {
      c[0] = static_cast<std::uint16_t>(random() % 4 * 16000);
      c[1] = 26000;
      c[2] = 7000;
    }
    if (random() % 40 == 0) c[0] = c[2] = 0, c[1] = 65535;
    for (int ch = 0; ch < channels; ++ch) {
      s.values.push_back(depth == 16 ? c[ch] : static_cast<std::uint16_t>(c[ch] >> 8));
    }
  }
  return s;
}

// A model with every kind of term near the identity.
CoefficientTable someModel() {
  CoefficientTable model{};
  for (std::size_t k = 0; k < model.size(); ++k) model[k] = 0.3 * std::sin(1.7 * static_cast<double>(k));
  for (int ch = 0; ch < 3; ++ch) model[tint::coefficientIndex(tint::linearTerm(ch), ch)] += 1.0;
  return model;
}

// Every depth and mix of depths against the plain computation: each pixel
// through the library at its own depth, the correction at the object's
// depth term by term, the library's CIEDE2000; the channels on the 0..255
// scale.
TEST(CompareDepths, EachMixOfDepthsGivesThePlainComputationsFigures) {
  const CoefficientTable model = someModel();
  for (const auto& [refDepth, objDepth] : {std::pair{16, 16}, std::pair{8, 16}, std::pair{16, 8}, std::pair{8, 8}}) {
    SCOPED_TRACE(std::to_string(refDepth) + " against " + std::to_string(objDepth));
    const Samples ref = widePicture(300, 230, refDepth, 1), obj = widePicture(301, 231, objDepth, 2);
    tint::Comparison c =
        tint::compareImages(testing_support::anyImageFrom(ref), testing_support::anyImageFrom(obj), model, colours());
    const testing_support::PlainFigures want = testing_support::plainCheck(ref, obj, model);
    ASSERT_EQ(c.after.size(), want.afterDE2000.size());
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      if (std::isnan(want.afterDE2000[i])) {
        ASSERT_TRUE(std::isnan(c.after[i]) && std::isnan(c.before[i])) << i;
      } else {
        ASSERT_NEAR(c.after[i], want.afterDE2000[i], 1e-9) << i;
      }
    }
    const tint::Figures f = tint::summarize(std::move(c));
    EXPECT_EQ(f.compared, want.compared);
    EXPECT_EQ(f.masked, want.masked);
    EXPECT_GT(f.masked, 1000);
    EXPECT_EQ(f.worstX, want.worstX);
    EXPECT_EQ(f.worstY, want.worstY);
    const std::vector<double> got[2] = {sideValues(f.before), sideValues(f.after)};
    const std::vector<double> expected[2] = {testing_support::plainSideValues(want.before),
                                             testing_support::plainSideValues(want.after)};
    for (int s = 0; s < 2; ++s) {
      for (std::size_t k = 0; k < got[s].size(); ++k) {
        EXPECT_NEAR(got[s][k], expected[s][k], 1e-9 * std::max(1.0, expected[s][k])) << s << " " << k;
      }
    }
  }
}

// The same pixels in 16 bits (each sample 257 times the byte) are the same
// colours, mask and channel differences: the side that is not corrected
// comes out bit for bit as from the bytes, whichever image is 16-bit.
TEST(CompareDepths, SixteenBitImagesOfTheSameLevelsGiveTheBytesBeforeSide) {
  const Samples ref8 = widePicture(200, 150, 8, 3), obj8 = widePicture(200, 150, 8, 4);
  const auto widened = [](Samples s) {
    s.depth = 16;
    for (std::uint16_t& v : s.values) v = static_cast<std::uint16_t>(v * 257);
    return s;
  };
  const Samples ref16 = widened(ref8), obj16 = widened(obj8);
  const CoefficientTable model = someModel();
  const auto figures = [&](const Samples& r, const Samples& o) {
    return tint::summarize(
        tint::compareImages(testing_support::anyImageFrom(r), testing_support::anyImageFrom(o), model, colours()));
  };
  const tint::Figures bytes = figures(ref8, obj8);
  for (const auto& [name, f] :
       {std::pair{"both 16-bit", figures(ref16, obj16)}, std::pair{"reference 16-bit", figures(ref16, obj8)},
        std::pair{"object 16-bit", figures(ref8, obj16)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.compared, bytes.compared);
    EXPECT_EQ(f.masked, bytes.masked);
    EXPECT_EQ(sideValues(f.before), sideValues(bytes.before));
  }
  // With an 8-bit object the corrected image is the same bytes too.
  EXPECT_EQ(sideValues(figures(ref16, obj8).after), sideValues(bytes.after));
}

// The mask colour is each image's own depth's pure green: (0, 65535, 0) in
// a 16-bit image, (0, 255, 0) in an 8-bit one; nothing near it masks.
TEST(CompareDepths, TheMaskIsPureGreenOfEachImagesDepth) {
  Samples ref16{6, 1, 3, 16, {0, 65535, 0, 0, 255, 0, 0, 65535, 1, 1, 65535, 0, 0, 65534, 0, 500, 600, 700}};
  Samples obj16{6, 1, 3, 16, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 65535, 0}};
  Samples obj8{6, 1, 3, 8, {9, 9, 9, 9, 9, 9, 0, 255, 0, 9, 9, 9, 9, 9, 9, 0, 255, 0}};
  const auto masked = [&](const Samples& r, const Samples& o) {
    const tint::Comparison c = tint::compareImages(testing_support::anyImageFrom(r), testing_support::anyImageFrom(o),
                                                   tint::identityModel(), colours());
    std::vector<bool> out;
    for (const double v : c.after) out.push_back(std::isnan(v));
    return out;
  };
  EXPECT_EQ(masked(ref16, obj16), (std::vector<bool>{true, false, false, false, false, true}));
  EXPECT_EQ(masked(ref16, obj8), (std::vector<bool>{true, false, true, false, false, true}));
  Samples ref8{6, 1, 3, 8, {0, 255, 0, 0, 255, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(masked(ref8, obj16), (std::vector<bool>{true, false, false, false, false, true}));
}

// Alpha takes no part: a picture with an alpha channel gives the figures of
// the same colours without one.
TEST(CompareDepths, AlphaTakesNoPart) {
  const Samples withAlpha = widePicture(50, 40, 16, 5, 4);
  Samples without{50, 40, 3, 16, {}};
  for (std::size_t i = 0; i < withAlpha.values.size(); ++i) {
    if (i % 4 != 3) without.values.push_back(withAlpha.values[i]);
  }
  const Samples obj = widePicture(50, 40, 16, 6);
  const auto figures = [&](const Samples& r) {
    return tint::summarize(tint::compareImages(testing_support::anyImageFrom(r), testing_support::anyImageFrom(obj),
                                               someModel(), colours()));
  };
  EXPECT_EQ(sideValues(figures(withAlpha).after), sideValues(figures(without).after));
}

// --- The report ----------------------------------------------------------

tint::Figures someFigures() {
  tint::Figures f;
  f.compared = 147600;
  f.masked = 6000;
  f.before = {
      6.75214, 6.09236, 13.08431, 23.42866, 15.77574, {16.67968, 11.90383, 18.12141}, {18.34023, 14.34421, 20.95612}};
  f.after = {0.33996, 0.29981, 0.80204, 1.63229, 0.65687, {1.19512, 0.64856, 0.83834}, {1.75637, 0.93771, 1.13303}};
  f.worstX = 319;
  f.worstY = 173;
  return f;
}

const tint::SpaceName kSrgb{};

TEST(Report, CountsThenOneFigurePerLineThenTheWorstPixel) {
  EXPECT_EQ(tint::formatReport(someFigures(), kSrgb),
            "pixels: 147600 compared, 6000 left out (pure green in either image)\n"
            "colour space: sRGB\n"
            "metric                before       after\n"
            "dE2000 mean           6.7521      0.3400\n"
            "dE2000 median         6.0924      0.2998\n"
            "dE2000 p95           13.0843      0.8020\n"
            "dE2000 max           23.4287      1.6323\n"
            "dE76 mean            15.7757      0.6569\n"
            "R mean               16.6797      1.1951\n"
            "G mean               11.9038      0.6486\n"
            "B mean               18.1214      0.8383\n"
            "R rms                18.3402      1.7564\n"
            "G rms                14.3442      0.9377\n"
            "B rms                20.9561      1.1330\n"
            "worst after correction: x 319, y 173, dE2000 1.6323\n");
}

TEST(Report, HugeAndMissingFiguresKeepTheLayout) {
  tint::Figures f = someFigures();
  f.after.dE2000Max = 123456789.125;
  f.after.channelMean[0] = 255.0;
  EXPECT_NE(tint::formatReport(f, kSrgb).find("dE2000 max           23.4287 123456789.1250\n"), std::string::npos);
  EXPECT_NE(tint::formatReport(f, kSrgb).find("R mean               16.6797    255.0000\n"), std::string::npos);

  // Everything masked: the counts say so, and no figure is made up.
  const tint::Figures none =
      figuresOf(pairOf(3, 2, std::vector<Rgb>(6, kGreen), 3, 2, std::vector<Rgb>(6, kGrey)), tint::identityModel());
  const std::string text = tint::formatReport(none, kSrgb);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "pixels: 0 compared, 6 left out (pure green in either image)\n");
  EXPECT_NE(text.find("dE2000 median            nan         nan\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "worst after correction: none, no pixel compared\n");
}

// The JSON form of the same figures: every member in its place, each figure
// the shortest decimal that reads back as the same double.
TEST(Report, JsonHoldsTheSameFiguresInFull) {
  tint::Figures f = someFigures();
  f.before.dE2000Mean = 0.1 + 0.2;  // 0.30000000000000004: every digit is needed
  f.after.channelRms[2] = 1e-5;
  EXPECT_EQ(tint::formatJsonReport(f, {"ref.bmp", "obj.bmp", "params.csv"}, kSrgb),
            "{\"reference\": \"ref.bmp\", \"object\": \"obj.bmp\", \"parameters\": \"params.csv\", "
            "\"colour_space\": \"sRGB\", \"pixels\": {\"compared\": 147600, \"left_out\": 6000}, "
            "\"before\": {\"dE2000_mean\": 0.30000000000000004, \"dE2000_median\": 6.09236, \"dE2000_p95\": 13.08431, "
            "\"dE2000_max\": 23.42866, \"dE76_mean\": 15.77574, \"mean_abs\": [16.67968, 11.90383, 18.12141], "
            "\"rms\": [18.34023, 14.34421, 20.95612]}, "
            "\"after\": {\"dE2000_mean\": 0.33996, \"dE2000_median\": 0.29981, \"dE2000_p95\": 0.80204, "
            "\"dE2000_max\": 1.63229, \"dE76_mean\": 0.65687, \"mean_abs\": [1.19512, 0.64856, 0.83834], "
            "\"rms\": [1.75637, 0.93771, 1e-05]}, "
            "\"worst\": {\"x\": 319, \"y\": 173, \"dE2000\": 1.63229}}\n");

  const tint::Figures none = figuresOf(pairOf(0, 0, {}, 0, 0, {}), tint::identityModel());
  const std::string json = tint::formatJsonReport(none, {"a", "b", "c"}, kSrgb);
  EXPECT_NE(json.find("\"pixels\": {\"compared\": 0, \"left_out\": 0}"), std::string::npos);
  EXPECT_NE(json.find("\"after\": {\"dE2000_mean\": null, \"dE2000_median\": null, \"dE2000_p95\": null, "
                      "\"dE2000_max\": null, \"dE76_mean\": null, \"mean_abs\": [null, null, null], "
                      "\"rms\": [null, null, null]}"),
            std::string::npos);
  EXPECT_NE(json.find("\"worst\": {\"x\": null, \"y\": null, \"dE2000\": null}}\n"), std::string::npos);
}

// File names become JSON strings from which the same bytes can be had back:
// UTF-8 as it is, what JSON requires escaped, and each byte that is not part
// of a well-formed UTF-8 character as the unpaired surrogate U+DC00 + byte.
TEST(Report, JsonStringsKeepEveryByteOfAName) {
  const struct {
    const char* name;
    std::string bytes;
    std::string json;
  } cases[] = {
      {"ascii", "ref.bmp", "\"ref.bmp\""},
      {"empty", "", "\"\""},
      {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", std::string("t\tn\nr\rb\bf\f\x01\x1f\x7f", 13), "\"t\\tn\\nr\\rb\\bf\\f\\u0001\\u001f\x7f\""},
      {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"utf8_two_three_four_bytes", "\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8", "\"\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8\""},
      {"utf8_limits", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\"\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\""},
      {"latin1_byte",
       "r\xE9"
       "f.bmp",
       "\"r\\udce9f.bmp\""},
      {"shift_jis", "\x93\xFC\x97\xCD.bmp", "\"\\udc93\\udcfc\\udc97\\udccd.bmp\""},
      {"lone_continuation", "\x80", "\"\\udc80\""},
      {"truncated_sequence", "\xE5\x85x", "\"\\udce5\\udc85x\""},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "\"\\udcc0\\udcaf\\udce0\\udc80\\udcaf\""},
      {"encoded_surrogate", "\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
      {"beyond_10ffff", "\xF4\x90\x80\x80\xF5\xFF", "\"\\udcf4\\udc90\\udc80\\udc80\\udcf5\\udcff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tint::jsonString(c.bytes), c.json);
  }
  // The same character as one byte and as UTF-8 stay apart.
  EXPECT_NE(tint::jsonString("\xE9"), tint::jsonString("\xC3\xA9"));
}

// A locale that writes numbers with a decimal comma and grouped digits.
struct CommaPunctuation : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(Report, DigitsDoNotDependOnTheLocale) {
  const std::string classic = tint::formatReport(someFigures(), kSrgb);
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
  const std::string underComma = tint::formatReport(someFigures(), kSrgb);
  std::locale::global(previous);
  EXPECT_EQ(underComma, classic);
}

// --- The error map -------------------------------------------------------

TEST(ErrorMap, RampColoursAtChosenDifferences) {
  const struct {
    double deltaE;
    tint::MapColour colour;
  } cases[] = {
      {0.0, {0, 0, 0}},          {0.5, {38, 0, 0}},  // 38.25
      {1.0, {77, 0, 0}},                             // 76.5: halves away from zero
      {2.0, {153, 0, 0}},        {3.0, {230, 0, 0}},
      {10.0 / 3, {255, 0, 0}},   {5.0, {255, 128, 0}},
      {20.0 / 3, {255, 255, 0}}, {8.0, {255, 255, 102}},
      {9.0, {255, 255, 179}},    {10.0, {255, 255, 255}},
      {57.0, {255, 255, 255}},   {std::numeric_limits<double>::infinity(), {255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deltaE);
    const tint::MapColour m = tint::rampColour(c.deltaE);
    EXPECT_EQ(m.r, c.colour.r);
    EXPECT_EQ(m.g, c.colour.g);
    EXPECT_EQ(m.b, c.colour.b);
  }
  EXPECT_TRUE(tint::rampColour(kNaN) == tint::kMaskedColour);
  EXPECT_TRUE((tint::kMaskedColour == tint::MapColour{0, 255, 0}));
}

// Where a difference in the last digits of a ΔE 2000 could change the map,
// nearRampStep must say so: away from the steps it reports, the colour is
// the same a little either side; and it reports every step.
TEST(ErrorMap, TheColourChangesOnlyNearAStepNearRampStepReports) {
  std::mt19937_64 random(765);
  std::uniform_real_distribution<double> deltaE(-1.0, 12.0);
  for (int i = 0; i < 300000; ++i) {
    const double d = deltaE(random);
    if (tint::nearRampStep(d)) continue;
    ASSERT_TRUE(tint::rampColour(d - 1e-8) == tint::rampColour(d)) << d;
    ASSERT_TRUE(tint::rampColour(d + 1e-8) == tint::rampColour(d)) << d;
  }
  for (int k = 0; k < 765; ++k) {
    const double step = (k + 0.5) / 76.5;
    EXPECT_FALSE(tint::rampColour(step - 1e-9) == tint::rampColour(step + 1e-9)) << k;
    EXPECT_TRUE(tint::nearRampStep(step)) << k;
    EXPECT_TRUE(tint::nearRampStep(step + 0.9e-7)) << k;
    EXPECT_FALSE(tint::nearRampStep(step + 1.1e-7)) << k;
  }
  EXPECT_FALSE(tint::nearRampStep(0.0));
  EXPECT_FALSE(tint::nearRampStep(kNaN));
  EXPECT_FALSE(tint::nearRampStep(20.0));
}

TEST(ErrorMap, NoDifferenceIsDrawnInTheMaskColour) {
  for (int k = 0; k <= 200000; ++k) {
    const double deltaE = k * 0.0001;
    ASSERT_FALSE(tint::rampColour(deltaE) == tint::kMaskedColour) << deltaE;
  }
}

TEST(ErrorMap, FileShowsEachPixelsColourAndTheMaskInGreen) {
  const int width = 3, height = 2;
  const std::vector<double> deltaE = {0.0, kNaN, 5.0, 1.0, 12.0, kNaN};
  const ScratchDir dir;
  tint::writeErrorMap(dir.file("map.bmp"), width, height, deltaE.data());
  tint::BytePlane r, g, b;
  testing_support::readPlanes(dir.file("map.bmp"), r, g, b);
  ASSERT_EQ(r.rows(), height);
  ASSERT_EQ(r.cols(), width);
  const tint::MapColour expected[] = {{0, 0, 0}, {0, 255, 0}, {255, 128, 0}, {77, 0, 0}, {255, 255, 255}, {0, 255, 0}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      SCOPED_TRACE(y * width + x);
      const tint::MapColour& e = expected[y * width + x];
      EXPECT_EQ(r(y, x), e.r);
      EXPECT_EQ(g(y, x), e.g);
      EXPECT_EQ(b(y, x), e.b);
    }
  }
}

TEST(ErrorMap, TheComparisonsMapMasksExactlyTheMaskedPixels) {
  const std::vector<Rgb> ref = {kWhite, kGreen, kOrange, kBlack};
  const std::vector<Rgb> obj = {kWhite, kBlack, kGreen, {30, 0, 0}};
  const tint::Comparison c = compare(pairOf(2, 2, ref, 2, 2, obj), tint::identityModel());
  const ScratchDir dir;
  tint::writeErrorMap(dir.file("map.bmp"), c.width, c.height, c.after.data());
  tint::BytePlane r, g, b;
  testing_support::readPlanes(dir.file("map.bmp"), r, g, b);
  const auto at = [&](int y, int x) { return tint::MapColour{r(y, x), g(y, x), b(y, x)}; };
  EXPECT_TRUE(at(0, 0) == (tint::MapColour{0, 0, 0}));
  EXPECT_TRUE(at(0, 1) == tint::kMaskedColour);
  EXPECT_TRUE(at(1, 0) == tint::kMaskedColour);
  EXPECT_TRUE(at(1, 1) == tint::rampColour(dE2000(kBlack, {30, 0, 0})));
}

// The map is written in the format of its name, as the other programs'
// outputs are: PNG and TIFF hold the very pixels of the BMP map, 8-bit RGB
// without a profile; JPEG's are near them.
TEST(ErrorMap, TheMapIsWrittenInTheFormatOfItsName) {
  const RandomPair fixture;
  const tint::Comparison c = compare(
      pairOf(fixture.width, fixture.height, fixture.ref, fixture.width, fixture.height, fixture.obj), fixture.model);
  const ScratchDir dir;
  tint::writeErrorMap(dir.file("map.bmp"), c.width, c.height, c.after.data());
  const tint::ByteImage want = std::get<tint::ByteImage>(tint::readImage(dir.file("map.bmp")));
  const struct {
    const char* name;
    const char* format;
    int most;  // the largest difference of a sample allowed
  } cases[] = {{"map.png", "PNG", 0}, {"map.TIF", "TIFF", 0}, {"map.tiff", "TIFF", 0}, {"map.jpg", "JPEG", 80}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    tint::writeErrorMap(dir.file(k.name), c.width, c.height, c.after.data());
    const std::unique_ptr<tint::ImageReader> reader = tint::openImage(dir.file(k.name));
    EXPECT_EQ(reader->format().name, k.format);
    EXPECT_TRUE(reader->layout() == tint::PixelLayout{});
    EXPECT_EQ(reader->iccProfile(), "");
    const tint::ByteImage got = std::get<tint::ByteImage>(tint::readImage(dir.file(k.name)));
    ASSERT_EQ(got.width(), want.width());
    ASSERT_EQ(got.height(), want.height());
    int most = 0;
    double total = 0;
    for (const auto& [g, w] :
         {std::pair{&got.red, &want.red}, std::pair{&got.green, &want.green}, std::pair{&got.blue, &want.blue}}) {
      for (Eigen::Index i = 0; i < g->size(); ++i) {
        const int d = std::abs(int{g->data()[i]} - int{w->data()[i]});
        most = std::max(most, d);
        total += d;
      }
    }
    EXPECT_LE(most, k.most);
    EXPECT_LT(total / static_cast<double>(3 * want.red.size()), k.most == 0 ? 1e-9 : 3.0);
  }
}

}  // namespace
