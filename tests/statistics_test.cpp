// The figures made from what the comparison gathers (check/statistics.h):
// quantiles, the medians and percentiles of summarize, and the means and
// root mean squares of a side's sums.
#include "check/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "plain_check.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
    for (const double p : {0.5, 0.95, 0.99}) {
      std::vector<double> work = v;
      EXPECT_EQ(tint::quantile(work, p), testing_support::plainQuantile(v, p)) << p;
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
      return v.empty() ? kNaN : testing_support::plainQuantile(v, p);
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

// The share of the compared pixels above each threshold counts only those
// strictly greater; the masked ones (not-a-number) are not compared.
TEST(Shares, CountThePixelsStrictlyAboveEachThreshold) {
  tint::Comparison c;
  c.before = {0.5, 1.0, std::nextafter(1.0, 2.0), 2.0, 2.5, kNaN, 5.0, 7.0, 10.0, 10.5};
  c.after = {kNaN, kNaN, 0.0, 0.25, 3.0, kNaN, 0.0, 0.0, 0.0, 0.0};
  const tint::Figures f = tint::summarize(std::move(c));
  const double before[4] = {7.0 / 9, 5.0 / 9, 3.0 / 9, 1.0 / 9};
  const double after[4] = {1.0 / 7, 1.0 / 7, 0.0, 0.0};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(f.before.dE2000ShareAbove[t], before[t]) << t;
    EXPECT_EQ(f.after.dE2000ShareAbove[t], after[t]) << t;
  }
}

// A side's sums become its figures on the 0..255 scale: 16-bit levels are
// 257 times the bytes', so their sums are divided by 257 (their squares by
// 257²). With no pixel compared nothing is made up.
TEST(SideFigures, MeansAndRootMeanSquaresOnTheByteScale) {
  const struct {
    const char* name;
    double scale;
  } cases[] = {{"bytes", 1.0}, {"16-bit_levels", 257.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three pixels whose channels differ by 1, 2 and 3 on the 0..255 scale:
    // red by 1, 1, 1; green by 0, 2, 4; blue by 3, 3, 3.
    const auto level = [&](double v) { return static_cast<std::uint64_t>(v * c.scale); };
    tint::SideSums sums;
    sums.dE2000 = 6.0;
    sums.dE76 = 7.5;
    const double absolute[3] = {3, 6, 9}, squared[3] = {3, 20, 27};
    for (int ch = 0; ch < 3; ++ch) {
      sums.absolute[ch] = level(absolute[ch]);
      sums.squared[ch] = level(c.scale * squared[ch]);
    }
    const tint::SideFigures f = tint::sideFigures(sums, 3, 4.5, c.scale);
    EXPECT_EQ(f.dE2000Mean, 2.0);
    EXPECT_EQ(f.dE76Mean, 2.5);
    EXPECT_EQ(f.dE2000Max, 4.5);
    EXPECT_EQ(f.channelMean[0], 1.0);
    EXPECT_EQ(f.channelMean[1], 2.0);
    EXPECT_EQ(f.channelMean[2], 3.0);
    EXPECT_EQ(f.channelRms[0], 1.0);
    EXPECT_EQ(f.channelRms[1], std::sqrt(20.0 / 3));
    EXPECT_EQ(f.channelRms[2], 3.0);

    const tint::SideFigures none = tint::sideFigures(tint::SideSums{}, 0, -1.0, c.scale);
    for (const double v : testing_support::sideValues(none)) EXPECT_TRUE(std::isnan(v));
  }
}

}  // namespace
