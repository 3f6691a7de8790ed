// The comparison of an object image with its reference (check/compare.h):
// figures worked out by hand, the mask, degenerate models, the same bits as
// the plain computation at every depth, and the ramp's steps.
#include "check/compare.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/colour.h"
#include "check/errormap.h"
#include "check/statistics.h"
#include "check_fixtures.h"
#include "model/model.h"
#include "pictures.h"
#include "plain_check.h"

namespace {

using namespace testing_support;
using tint::CoefficientTable;
using tint::Lab;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
// The table of colours, the reuse of the last pair, the pairs measured side
// by side and the threads of compareImages must give the same bits.
TEST(Compare, SameBitsAsThePlainComputation) {
  const RandomPair fixture;
  const int width = fixture.width, height = fixture.height;
  const std::vector<Rgb>& ref = fixture.ref;
  const std::vector<Rgb>& obj = fixture.obj;

  tint::Comparison c = fixture.comparison();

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

// A pair of more colours than the table of colours holds (it takes at most
// 8 bytes a pixel, here 65,536 colours): those it leaves out are converted
// where they are met, once for a run of them, and every pixel is measured
// as the plain way measures it. Each colour here is met in runs of two to
// five pixels in both images, so that some colours met more than once are
// left out too.
TEST(Compare, ColoursTheTableCannotHoldAreMeasuredAlike) {
  const int width = 700, height = 400;
  std::mt19937 random(9);
  std::vector<Rgb> ref, obj;
  while (ref.size() < static_cast<std::size_t>(width * height)) {
    const Rgb r{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(random())};
    const Rgb o{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(random())};
    for (std::uint32_t k = 2 + random() % 4; k > 0 && ref.size() < static_cast<std::size_t>(width * height); --k) {
      ref.push_back(r);
      obj.push_back(o);
    }
  }
  const tint::CoefficientTable model = someModel();
  const tint::Comparison c = compare(pairOf(width, height, ref, width, height, obj), model);
  for (std::size_t i = 0; i < ref.size(); ++i) {
    double out[3];
    tint::correctPixel(model, obj[i].r, obj[i].g, obj[i].b, out);
    const Rgb corrected{tint::sampleToByte(out[0]), tint::sampleToByte(out[1]), tint::sampleToByte(out[2])};
    ASSERT_EQ(c.before[i], dE2000(ref[i], obj[i])) << i;
    ASSERT_EQ(c.after[i], dE2000(ref[i], corrected)) << i;
  }
}

// The map is drawn from the comparison's values, which are computed by our
// formula: it must be the very map the library's values give.
TEST(Compare, TheMapIsDrawnAsFromTheLibrarysValues) {
  const RandomPair fixture;
  const tint::Comparison c = fixture.comparison();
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
    const std::vector<double> expected[2] = {sideValues(want.before), sideValues(want.after)};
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

}  // namespace
