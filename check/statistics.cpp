#include "check/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include "platform/threads.h"

namespace tint {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The p-th quantile of the values, as quantile() defines it, searching
// only values[from, end): every value before `from` is at most every value
// from it on, as the previous call left them, whose p was no larger. Then
// `from` is moved past the order statistic placed.
template <class Values>
double quantileFrom(Values& values, double p, std::size_t& from) {
  const std::size_t n = values.size();
  const double h = p * static_cast<double>(n - 1);
  const std::size_t low = std::min(static_cast<std::size_t>(h), n - 1);
  const double fraction = h - static_cast<double>(low);
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(low);
  std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(std::min(from, low)), at, values.end());
  from = low + 1;
  if (fraction == 0.0) return *at;
  // Every value behind x[⌊h⌋] is at least as large: the least of them is x[⌊h⌋+1].
  const double upper = *std::min_element(at + 1, values.end());
  return *at + fraction * (upper - *at);
}

// The median, the 95th percentile and the shares above the thresholds of a
// side's values, the masked ones (not-a-number) left out; the second search
// goes on from where the first left the values.
void fillQuantiles(PixelValues& values, SideFigures& side) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  if (values.empty()) return;  // the figures are not-a-number already
  std::int64_t above[std::size(kShareThresholds)] = {};
  for (const double v : values) {
    for (std::size_t t = 0; t < std::size(kShareThresholds); ++t) above[t] += v > kShareThresholds[t] ? 1 : 0;
  }
  for (std::size_t t = 0; t < std::size(kShareThresholds); ++t) {
    side.dE2000ShareAbove[t] = static_cast<double>(above[t]) / static_cast<double>(values.size());
  }
  std::size_t from = 0;
  side.dE2000Median = quantileFrom(values, 0.5, from);
  side.dE2000P95 = quantileFrom(values, 0.95, from);
}

}  // namespace

void SideSums::add(const SideSums& other) {
  dE2000 += other.dE2000;
  dE76 += other.dE76;
  for (int ch = 0; ch < 3; ++ch) {
    absolute[ch] += other.absolute[ch];
    squared[ch] += other.squared[ch];
  }
}

SideFigures sideFigures(const SideSums& sums, std::int64_t compared, double largest, double channelScale) {
  if (compared == 0) {
    constexpr double n = kNaN;
    return SideFigures{n, n, n, n, n, {n, n, n}, {n, n, n}, {n, n, n, n}};
  }
  SideFigures side;
  const double count = static_cast<double>(compared);
  side.dE2000Mean = sums.dE2000 / count;
  side.dE76Mean = sums.dE76 / count;
  side.dE2000Max = largest;
  for (int ch = 0; ch < 3; ++ch) {
    side.channelMean[ch] = static_cast<double>(sums.absolute[ch]) / (channelScale * count);
    side.channelRms[ch] = std::sqrt(static_cast<double>(sums.squared[ch]) / (channelScale * channelScale * count));
  }
  return side;
}

Figures summarize(Comparison&& comparison) {
  Figures f = comparison.figures;
  PixelValues before = std::move(comparison.before);
  PixelValues after = std::move(comparison.after);
  comparison.before.clear();
  comparison.after.clear();
  // The two sides are independent: the after side on a second core.
  {
    BackgroundTask second([&] { fillQuantiles(after, f.after); });
    fillQuantiles(before, f.before);
  }
  return f;
}

double quantile(std::vector<double>& values, double p) {
  if (values.empty()) return kNaN;
  std::size_t from = 0;
  return quantileFrom(values, p, from);
}

}  // namespace tint
