/*
 * Tests the sampling grid used for export: reading its size from text, placing its points between
 * 0 and 1, and visiting them through a colour model in a fixed order.
 */
#include "export/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only digits are accepted, leading zeros included, and the twenty-digit number must be refused
// rather than wrap into the range.
TEST(ParseGridSize, TakesWholeNumbersFrom2To256Only) {
  const struct {
    const char* text;
    int want;  // 0: refused
  } cases[] = {
      {"2", 2},    {"33", 33}, {"256", 256}, {"0033", 33}, {"", 0},
      {"0", 0},    {"1", 0},   {"257", 0},   {"1000", 0},  {"-3", 0},
      {"+3", 0},   {" 3", 0},  {"3 ", 0},    {"3.0", 0},   {"3.5", 0},
      {"0x21", 0}, {"1e2", 0}, {"x", 0},     {"33x", 0},   {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const std::optional<int> size = tint::parseGridSize(c.text);
    if (c.want == 0) {
      EXPECT_FALSE(size.has_value());
    } else {
      EXPECT_EQ(size, c.want);
    }
  }
}

TEST(GridInput, CornersAreExactAndAt256PointsTheByteValues) {
  for (int size : {2, 3, 17, 33, 65, 255, 256}) {
    EXPECT_EQ(tint::gridInput(0, size), 0.0);
    EXPECT_EQ(tint::gridInput(size - 1, size), 1.0);
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(tint::gridInput(i, 256), i / 255.0) << i;
}

// Through a model that swaps its inputs about (red output from blue, green
// from red, blue from green), the points come red fastest, blue slowest,
// with every output in its own channel.
TEST(ForEachGridPoint, VisitsRedFastestThenGreenThenBlue) {
  tint::CoefficientTable t{};
  t[tint::coefficientIndex(tint::kB, 0)] = 1.0;
  t[tint::coefficientIndex(tint::kR, 1)] = 1.0;
  t[tint::coefficientIndex(tint::kG, 2)] = 1.0;
  const int size = 3;
  std::vector<std::vector<double>> seen;
  tint::forEachGridPoint(t, size, [&](const double* rgb) { seen.push_back({rgb[0], rgb[1], rgb[2]}); });
  // Must stop the test on a wrong count, since the loop indexes up to seen[26].
  ASSERT_EQ(seen.size(), 27u);
  for (int k = 0; k < 27; ++k) {
    // For k = 5, r is 1, g is 0.5 and b is 0, so the swapped output is {0, 1, 0.5}. Halves are
    // exact in binary, which permits exact comparison.
    const double r = (k % 3) / 2.0, g = (k / 3 % 3) / 2.0, b = (k / 9) / 2.0;
    EXPECT_EQ(seen[static_cast<std::size_t>(k)], (std::vector<double>{b, r, g})) << k;
  }
}

}  // namespace
