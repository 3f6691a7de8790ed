// The figures made from what the comparison gathers (check/statistics.h):
// quantiles, the medians and percentiles of summarize, and the means and
// root mean squares of a side's sums.
#include "check/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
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

std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

double fromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The quantile by sorting, as quantile() takes it: x[h] itself when h is
// whole, where plainQuantile adds 0·(x[h+1] − x[h]) (not-a-number after an
// infinite value, +0 after -0).
double sortedQuantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double h = p * static_cast<double>(v.size() - 1);
  const auto low = static_cast<std::size_t>(h);
  const double fraction = h - static_cast<double>(low);
  return fraction == 0.0 ? v[low] : v[low] + fraction * (v[low + 1] - v[low]);
}

// Values whose order statistics are hard to find by their bits: ties, one
// value, zeros, keys that differ only in their last bits (in one bucket of
// the leading bits, and of the next), values at the thresholds, every binade
// from the subnormals to infinity, negative values, sorted input.
struct Distribution {
  const char* name;
  std::function<double(std::mt19937_64&, std::size_t)> value;  // of the i-th value
};

const std::vector<Distribution>& trickyDistributions() {
  using R = std::mt19937_64;
  const auto uniform = [](R& r, double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); };
  // A positive finite double of random bits: every binade alike.
  const auto anyBinade = [](R& r) { return fromBits(r() % bitsOf(std::numeric_limits<double>::infinity())); };
  static const std::vector<Distribution> table = {
      {"distinct", [=](R& r, std::size_t) { return uniform(r, 0.0, 50.0); }},
      {"many_ties", [=](R& r, std::size_t) { return std::floor(uniform(r, 0.0, 5.0) * 4) / 4; }},
      {"all_equal", [](R&, std::size_t) { return 3.7; }},
      {"all_zero", [](R&, std::size_t) { return 0.0; }},
      {"mostly_zero_few_large", [=](R& r, std::size_t) { return r() % 10 == 0 ? uniform(r, 10.0, 100.0) : 0.0; }},
      {"almost_all_zero", [=](R& r, std::size_t) { return r() % 1000 == 0 ? uniform(r, 0.0, 1e6) : 0.0; }},
      {"mostly_one_value_not_round",
       [=](R& r, std::size_t) { return r() % 8 == 0 ? uniform(r, 0.0, 10.0) : 2.0 / 3.0; }},
      {"one_bucket", [=](R& r, std::size_t) { return std::min(1.0 + uniform(r, 0.0, 0.0625), 1.0625 - 0x1p-52); }},
      // Keys a few thousand apart, across a carry of their low 16 bits: one
      // bucket of the leading 48 bits but for the carry.
      {"adjacent_keys", [](R& r, std::size_t) { return fromBits(0x3FF000000000FF00u + r() % 3000); }},
      {"adjacent_keys_tied", [](R& r, std::size_t) { return fromBits(0x4002000000000000u + 16 * (r() % 40)); }},
      // The shares' thresholds and their neighbours.
      {"at_thresholds",
       [](R& r, std::size_t) {
         const double t = tint::kShareThresholds[r() % std::size(tint::kShareThresholds)];
         const double beside[3] = {std::nextafter(t, 0.0), t, std::nextafter(t, 100.0)};
         return beside[r() % 3];
       }},
      {"every_binade", [=](R& r, std::size_t) { return anyBinade(r); }},
      {"subnormal_and_zero",
       [](R& r, std::size_t) { return r() % 3 == 0 ? 0.0 : static_cast<double>(r() % 5000) * 0x1p-1074; }},
      {"huge_and_infinite",
       [](R& r, std::size_t) {
         return r() % 5 == 0 ? std::numeric_limits<double>::infinity()
                             : fromBits(bitsOf(std::numeric_limits<double>::max()) - r() % 100);
       }},
      // -∞ is the last key of its bucket, which not-a-number of the
      // negative sign shares.
      {"infinite_both_signs",
       [=](R& r, std::size_t) {
         const double inf = std::numeric_limits<double>::infinity();
         return r() % 5 == 0 ? -inf : r() % 4 == 0 ? inf : uniform(r, -1e300, 1e300);
       }},
      {"negative_and_positive", [=](R& r, std::size_t) { return uniform(r, -10.0, 10.0); }},
      {"negative_every_binade", [=](R& r, std::size_t) { return r() % 2 == 0 ? -anyBinade(r) : anyBinade(r); }},
      {"ascending", [](R&, std::size_t i) { return static_cast<double>(i) * 0.01; }},
      {"descending", [](R&, std::size_t i) { return 1e6 - static_cast<double>(i); }},
  };
  return table;
}

// Few values (where the interpolation's fraction is 0 or not, p·(n − 1)
// whole or not), and enough to fill buckets of the leading bits and of the
// next beyond what is searched by sorting alone, and to be counted in two
// tables (an odd count, one left over).
const std::size_t kCounts[] = {1, 2, 3, 4, 5, 20, 21, 41, 100, 101, 5000, 70001};

TEST(Quantile, AgreesWithSortingToTheBitOnTrickyDistributions) {
  for (const Distribution& d : trickyDistributions()) {
    for (const std::size_t n : kCounts) {
      SCOPED_TRACE(::testing::Message() << d.name << ", n = " << n);
      std::mt19937_64 random(n);
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = d.value(random, i);
      for (const double p : {0.0, 0.25, 0.5, 0.95, 0.999, 1.0}) {
        std::vector<double> work = v;
        const double got = tint::quantile(work, p), expected = sortedQuantile(v, p);
        EXPECT_EQ(bitsOf(got), bitsOf(expected)) << "p = " << p << ": " << got << " for " << expected;
      }
    }
  }
}

// -0 and +0 are equal: the quantile is one of the zeros sorting may put at
// its place, a zero of a sign the values have, and an interpolation between
// two zeros is +0 as the formula makes it.
TEST(Quantile, SignedZerosAreEqual) {
  const struct {
    const char* name;
    std::vector<double> values;
  } cases[] = {
      {"negative_zeros_only", {-0.0, -0.0, -0.0}},
      {"both_zeros", {0.0, -0.0, 0.0, -0.0, -0.0}},
      {"both_zeros_between_others", {-1.0, 0.0, -0.0, 2.0, 0.0, 3.0}},
      {"negative_zero_and_positives", {5.0, -0.0, 7.0, -0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double p : {0.0, 0.25, 0.5, 0.95, 1.0}) {
      std::vector<double> work = c.values;
      const double got = tint::quantile(work, p);
      const double expected = sortedQuantile(c.values, p);
      EXPECT_EQ(got, expected) << p;
      if (got == 0.0) {
        const bool fromValues =
            std::any_of(c.values.begin(), c.values.end(), [&](double v) { return bitsOf(v) == bitsOf(got); });
        EXPECT_TRUE(fromValues || (bitsOf(got) == 0 && bitsOf(expected) == 0)) << p << ": " << got;
      }
    }
  }
}

// The same through summarize, with masked values (not-a-number of either
// sign and any payload) among them: the median, the 95th percentile and the
// shares as sorting and counting make them.
TEST(Quantile, SummarizeAgreesWithSortingOnTrickyDistributions) {
  const double nans[] = {kNaN, -kNaN, fromBits(0x7FF0000000000001u), fromBits(0xFFF0000000000001u),
                         fromBits(0x7FFFFFFFFFFFFFFFu)};
  for (const Distribution& d : trickyDistributions()) {
    for (const std::size_t n : kCounts) {
      SCOPED_TRACE(::testing::Message() << d.name << ", n = " << n);
      std::mt19937_64 random(n + 1);
      tint::Comparison c;
      std::vector<double> sides[2];
      for (std::size_t i = 0; i < n; ++i) {
        for (std::vector<double>& side : sides) {
          side.push_back(random() % 6 == 0 ? nans[random() % std::size(nans)] : d.value(random, i));
        }
      }
      c.before.assign(sides[0].begin(), sides[0].end());
      c.after.assign(sides[1].begin(), sides[1].end());
      c.figures.before.dE2000Median = c.figures.after.dE2000Median = kNaN;
      c.figures.before.dE2000P95 = c.figures.after.dE2000P95 = kNaN;
      const tint::Figures f = tint::summarize(std::move(c));
      const tint::SideFigures* got[2] = {&f.before, &f.after};
      for (int s = 0; s < 2; ++s) {
        std::vector<double> v = sides[s];
        v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
        if (v.empty()) {
          EXPECT_TRUE(std::isnan(got[s]->dE2000Median) && std::isnan(got[s]->dE2000P95)) << s;
          continue;
        }
        EXPECT_EQ(bitsOf(got[s]->dE2000Median), bitsOf(sortedQuantile(v, 0.5))) << s;
        EXPECT_EQ(bitsOf(got[s]->dE2000P95), bitsOf(sortedQuantile(v, 0.95))) << s;
        for (std::size_t t = 0; t < std::size(tint::kShareThresholds); ++t) {
          const auto above = std::count_if(v.begin(), v.end(), [&](double x) { return x > tint::kShareThresholds[t]; });
          EXPECT_EQ(got[s]->dE2000ShareAbove[t], static_cast<double>(above) / static_cast<double>(v.size()))
              << s << ", threshold " << tint::kShareThresholds[t];
        }
      }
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
