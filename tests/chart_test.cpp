/*
 * Checks bar drawing by building the expected planes by hand and comparing them with what drawBar
 * and drawChart return. A chart is three 768 × 768 planes, one for each input colour, and its
 * columns fall into three panels of 256, one for each output colour. Bars start at the line
 * between rows 511 and 512: positive values go up from 511, negative ones down from 512. The
 * drawBar tests settle how a value becomes rows, and the drawChart tests build on that to show
 * which panel and plane each coefficient reaches.
 */
#include "plot/chart.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace {

using tint::ChartPlane;
using tint::CoefficientTable;

// The chart of a table of zeros: grey above row 256 and below row 511, black
// in between.
ChartPlane background() {
  ChartPlane p = ChartPlane::Zero(768, 768);
  p.topRows(256).setConstant(64.0);
  p.bottomRows(256).setConstant(64.0);
  return p;
}

// Column k of the background with rows first..last (inclusive) set to 255.
ChartPlane withBar(ChartPlane p, int column, int first, int last) {
  // With first greater than last the loop does not run, which is how the tables below say "no
  // bar".
  for (int y = first; y <= last; ++y) p(y, column) = 255.0;
  return p;
}

ChartPlane barOnBackground(int column, double value) {
  ChartPlane p = background();
  tint::drawBar(p, column, value);
  return p;
}

// A positive bar of h rows covers 512 - h to 511, a negative one 512 to 511 + h. Values such as
// 2.9 / 511 tell truncation from rounding: 2.9 gives two rows, 510 and 511, not three. Upwards
// there is room for 512 rows, downwards for only 256, so the two limits differ.
TEST(DrawBar, HeightIsTheValueTimes511TruncatedAndLimitedToTheChart) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double value;
    int first, last;  // rows set to 255; first > last means none
  } cases[] = {
      {"one", 1.0, 1, 511},
      {"just_over_the_top", 512.0 / 511.0, 0, 511},
      {"far_over", 1e300, 0, 511},
      {"plus_infinity", inf, 0, 511},
      {"two_rows", 2.9 / 511.0, 510, 511},
      {"under_one_row_up", 0.999 / 511.0, 1, 0},
      {"zero", 0.0, 1, 0},
      {"under_one_row_down", -0.999 / 511.0, 1, 0},
      {"two_rows_down", -2.9 / 511.0, 512, 513},
      {"minus_half", -0.5, 512, 766},
      {"to_the_bottom", -256.0 / 511.0, 512, 767},
      {"far_under", -1e300, 512, 767},
      {"minus_infinity", -inf, 512, 767},
      {"not_a_number", std::numeric_limits<double>::quiet_NaN(), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(barOnBackground(300, c.value), withBar(background(), 300, c.first, c.last));
  }
}

TEST(DrawBar, SetsOnlyItsRowsAndAddsNothing) {
  // 7 is neither a background shade nor the bar's 255, so a cleared or repainted cell would show.
  // The second, identical call would leave 510 in the bar if values were summed.
  ChartPlane p = ChartPlane::Constant(768, 768, 7.0);
  tint::drawBar(p, 5, 10.0 / 511.0);
  tint::drawBar(p, 5, 10.0 / 511.0);
  ChartPlane want = ChartPlane::Constant(768, 768, 7.0);
  for (int y = 502; y <= 511; ++y) want(y, 5) = 255.0;
  EXPECT_EQ(p, want);
}

TEST(DrawChart, ZerosDrawNoBar) {
  const tint::Chart chart = tint::drawChart(CoefficientTable{});
  EXPECT_EQ(chart.red, background());
  EXPECT_EQ(chart.green, background());
  EXPECT_EQ(chart.blue, background());
}

TEST(DrawChart, TheIdentityModelDrawsOneTrianglePerPanelInItsOwnColour) {
  const CoefficientTable t = tint::identityModel();
  const tint::Chart chart = tint::drawChart(t);
  const ChartPlane* planes[3] = {&chart.red, &chart.green, &chart.blue};
  for (int ch = 0; ch < 3; ++ch) {
    ChartPlane want = background();
    // Offset o stands for the input o / 511, so the identity gives a bar of o rows. Offset 0 has
    // none, hence the start at 1.
    for (int o = 1; o < 256; ++o) want = withBar(std::move(want), 256 * ch + o, 512 - o, 511);
    EXPECT_EQ(*planes[ch], want) << "plane " << ch;
  }
  EXPECT_EQ(chart.red(257, 255), 255.0);  // column 255 reaches row 257
  EXPECT_EQ(chart.red(256, 255), 0.0);
}

TEST(DrawChart, AConstantRaisesOnlyItsOwnPanelsOwnColour) {
  for (int ch = 0; ch < 3; ++ch) {
    CoefficientTable t{};
    t[tint::coefficientIndex(tint::kConstant, ch)] = 1.0;
    const tint::Chart chart = tint::drawChart(t);
    const ChartPlane* planes[3] = {&chart.red, &chart.green, &chart.blue};
    for (int plane = 0; plane < 3; ++plane) {
      ChartPlane want = background();
      if (plane == ch) {
        // Unlike the identity's triangle this starts at offset 0, since a constant does not depend
        // on the input.
        for (int o = 0; o < 256; ++o) want = withBar(std::move(want), 256 * ch + o, 1, 511);
      }
      EXPECT_EQ(*planes[plane], want) << "constant " << ch << ", plane " << plane;
    }
  }
}

TEST(DrawChart, CurvesAreTakenAtInputsUpTo255Over511) {
  CoefficientTable t{};
  t[tint::coefficientIndex(tint::kR2, 0)] = 1.0;  // red output = R²
  const tint::Chart chart = tint::drawChart(t);
  // (255/511)² · 511 = 127.2...: rows 385 to 511.
  EXPECT_EQ(chart.red.col(255), withBar(background(), 255, 385, 511).col(255));
  EXPECT_EQ(chart.green, background());
}

TEST(DrawChart, EachInputIsDrawnInItsOwnPlaneSoColoursAdd) {
  CoefficientTable t{};
  t[tint::coefficientIndex(tint::kR, 1)] = -0.55;  // green output falls with R ...
  t[tint::coefficientIndex(tint::kG, 1)] = -1.7;   // ... and faster with G
  const tint::Chart chart = tint::drawChart(t);
  // 0.55 · 101 = 55.55 gives rows 512 to 566, and 1.7 · 101 = 171.7 gives rows 512 to 682. Blue
  // has no coefficient here and keeps the grey 64.
  const int column = 256 + 101;  // x = 101/511: R bar 55 rows, G bar 171 rows down
  const auto pixel = [&](int y) {
    return std::to_string(int(chart.red(y, column))) + "," + std::to_string(int(chart.green(y, column))) + "," +
           std::to_string(int(chart.blue(y, column)));
  };
  EXPECT_EQ(pixel(512), "255,255,64");  // under both bars
  EXPECT_EQ(pixel(566), "255,255,64");
  EXPECT_EQ(pixel(567), "64,255,64");  // under the green bar alone
  EXPECT_EQ(pixel(682), "64,255,64");
  EXPECT_EQ(pixel(683), "64,64,64");
  EXPECT_EQ(pixel(511), "0,0,0");
}

TEST(DrawChart, NotANumberDrawsNoBar) {
  CoefficientTable t{};
  // Zero times not-a-number is still not a number, so even column 0 must stay without a bar.
  t[tint::coefficientIndex(tint::kR, 0)] = std::numeric_limits<double>::quiet_NaN();
  t[tint::coefficientIndex(tint::kG, 0)] = 1.0;  // the green input of the red output still draws
  const tint::Chart chart = tint::drawChart(t);
  EXPECT_EQ(chart.red, background());
  EXPECT_EQ(chart.green(511, 100), 255.0);
}

}  // namespace
