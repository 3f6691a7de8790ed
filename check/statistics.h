// The figures of a check, made from what the comparison gathers: the means
// and root mean squares from its sums, the medians and 95th percentiles from
// its per-pixel values.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "check/compare.h"

namespace tint {

// The differences the report counts the pixels beyond: a just-noticeable
// difference, one visible in a photograph, plainly different colours, and
// far off. A pixel counts when its ΔE 2000 is strictly greater.
inline constexpr double kShareThresholds[4] = {1.0, 2.0, 5.0, 10.0};
static_assert(std::size(kShareThresholds) == std::size(SideFigures{}.dE2000ShareAbove));

// What compared pixels add to the figures of one side: the sums of their
// ΔE 2000 and ΔE 1976, and for each channel (red, green, blue) the sums of
// the absolute and of the squared differences of their samples, in whole
// numbers of the images' scale.
struct SideSums {
  double dE2000 = 0.0;
  double dE76 = 0.0;
  std::uint64_t absolute[3] = {};
  std::uint64_t squared[3] = {};

  // Adds other's sums to these.
  void add(const SideSums& other);
};

// The figures of one side but its median, 95th percentile and shares (left
// 0 for summarize): the means over `compared` pixels, the root mean squares, and
// `largest` as the largest ΔE 2000. The channel sums are of differences
// channelScale times those of the 0..255 scale: 1 for two 8-bit images
// (then the divisions are exactly by the count), 257 for differences of
// 16-bit levels. With no pixel compared every figure is not-a-number.
SideFigures sideFigures(const SideSums& sums, std::int64_t compared, double largest, double channelScale);

// The finished figures: the medians, the 95th percentiles and the shares
// above kShareThresholds taken from the comparison's ΔE 2000 values, which
// are used up (their vectors are left empty).
Figures summarize(Comparison&& comparison);

// The p-th quantile (0 ≤ p ≤ 1) of the values, interpolated linearly between
// order statistics: with the values sorted x[0] ≤ … ≤ x[n−1] and
// h = p·(n − 1), it is x[⌊h⌋] + (h − ⌊h⌋)·(x[⌊h⌋+1] − x[⌊h⌋]), and x[h]
// itself when h is whole. So the median (p = 0.5) of an even count is the
// mean of the two middle values, and the 95th percentile of 21 values is
// x[19]. Values that are not a number are left out; not-a-number for no
// values. The values are reordered.
double quantile(std::vector<double>& values, double p);

}  // namespace tint
