// The error map: its colour ramp and its file (check/errormap.h).
#include "check/errormap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "check/compare.h"
#include "check_fixtures.h"
#include "image/load.h"
#include "image/reader.h"
#include "support.h"

namespace {

using namespace testing_support;

// A NaN difference stands for a masked pixel in the arrays given to writeErrorMap.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The ramp has 765 levels, 76.5 to a unit of difference: red fills first, then green, then blue.
// At 5.0 the level is 382.5, rounded to 383, so red is full at 255 and green holds the remaining
// 128. From 10.0 on, infinity included, the colour stays white.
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
  // Pins the mask colour itself, which the line above only compares with the constant. The extra
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_TRUE((tint::kMaskedColour == tint::MapColour{0, 255, 0}));
}

// Where a difference in the last digits of a ΔE 2000 could change the map,
// nearRampStep must say so: away from the steps it reports, the colour is
// the same a little either side; and it reports every step.
TEST(ErrorMap, TheColourChangesOnlyNearAStepNearRampStepReports) {
  std::mt19937_64 random(765);
  // The range runs past both ends of the ramp, so the flat stretches below 0 and above 10 are
  // tried as well.
  std::uniform_real_distribution<double> deltaE(-1.0, 12.0);
  for (int i = 0; i < 300000; ++i) {
    const double d = deltaE(random);
    if (tint::nearRampStep(d)) continue;
    // The shift of 1e-8 is well inside the distance of about 1e-7 at which nearRampStep reports a
    // step, so a draw that was not skipped has no step this close.
    ASSERT_TRUE(tint::rampColour(d - 1e-8) == tint::rampColour(d)) << d;
    ASSERT_TRUE(tint::rampColour(d + 1e-8) == tint::rampColour(d)) << d;
  }
  for (int k = 0; k < 765; ++k) {
    // A step lies where the level is a whole number and a half: k = 382 gives 382.5 / 76.5 = 5.0,
    // where green goes from 127 to 128.
    const double step = (k + 0.5) / 76.5;
    EXPECT_FALSE(tint::rampColour(step - 1e-9) == tint::rampColour(step + 1e-9)) << k;
    EXPECT_TRUE(tint::nearRampStep(step)) << k;
    // This line and the next hold the reported distance between 0.9e-7 and 1.1e-7. Steps are about
    // 0.013 apart, so a neighbouring step cannot answer for this one.
    EXPECT_TRUE(tint::nearRampStep(step + 0.9e-7)) << k;
    EXPECT_FALSE(tint::nearRampStep(step + 1.1e-7)) << k;
  }
  // Zero is about 0.0065 below the first step, 20 is far past the last, and NaN is near none.
  EXPECT_FALSE(tint::nearRampStep(0.0));
  EXPECT_FALSE(tint::nearRampStep(kNaN));
  EXPECT_FALSE(tint::nearRampStep(20.0));
}

TEST(ErrorMap, NoDifferenceIsDrawnInTheMaskColour) {
  // Goes from 0 to 20 in steps of 0.0001, about 130 to each level of the ramp, so no level is
  // passed over.
  for (int k = 0; k <= 200000; ++k) {
    const double deltaE = k * 0.0001;
    ASSERT_FALSE(tint::rampColour(deltaE) == tint::kMaskedColour) << deltaE;
  }
}

TEST(ErrorMap, FileShowsEachPixelsColourAndTheMaskInGreen) {
  const int width = 3, height = 2;
  // Row by row, pixel (y, x) at y * width + x: the NaNs are at (0, 1) and (1, 2). The uneven
  // layout makes flipped rows or swapped axes show.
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
  // Pixel 1 is green in the reference alone and pixel 2 in the object alone; either is enough to
  // mask the pixel. Pixel 3 differs slightly and must be measured.
  const std::vector<Rgb> ref = {kWhite, kGreen, kOrange, kBlack};
  const std::vector<Rgb> obj = {kWhite, kBlack, kGreen, {30, 0, 0}};
  // The identity model leaves the object's colours as they are, so the last pixel can be checked
  // against the plain difference of its two colours.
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
  const tint::Comparison c = fixture.comparison();
  const ScratchDir dir;
  tint::writeErrorMap(dir.file("map.bmp"), c.width, c.height, c.after.data());
  // The BMP map, read back, is what the other formats are measured against.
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
    // The loop below indexes both images by the size of one, so unequal sizes must end the test
    // here.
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
    // The mean is over the samples of all three planes. The comparison is strict, so the exact
    // formats get a tiny bound in place of 0; JPEG may be far off at single samples but not on
    // average.
    EXPECT_LT(total / static_cast<double>(3 * want.red.size()), k.most == 0 ? 1e-9 : 3.0);
  }
}

}  // namespace
