#include "check/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "platform/threads.h"

namespace tint {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Order statistics by the values' bits. A side of a 12-megapixel check has
// 12 million values; std::nth_element (twice, for the median and then the
// 95th percentile, with a std::min_element for each upper neighbour, after
// a pass that removed the masked values and one that counted the shares)
// took about 0.2 s of a core per side. Here each value's bits become a key
// in the values' order, and one pass counts the keys by their leading 16
// bits (the masked values apart): the counts give the shares above the
// thresholds, and tell which buckets hold the wanted order statistics. A
// second pass gathers those buckets' few values, and the search goes on
// among them alone, by the next 16 bits or, once they are few, by
// std::nth_element. Values at a bucket's least key (a picture's zeros) are
// counted apart and never moved, and a bucket of one value throughout (a
// flat picture's) is seen at once. The order statistics are the very values
// sorting puts at those places, so the figures are the same to the bit.
// Summarizing two sides of 12 million values is 3.6 times as fast as by
// std::nth_element on a photograph's values, and 2.7 times with 90 % of them
// 0 (bench/benchmarks.cpp, summarizeQuantiles against its peer, medians of
// paired runs); a side alone, 3.7 and 2.6 times.

constexpr int kDigitBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr int kTopShift = 64 - kDigitBits;
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// The bits of a double as an unsigned key in the doubles' order: the sign
// bit set on a positive value, every bit flipped on a negative one. -0 comes
// just before +0, which compare equal: either is a value sorting may put at
// that place. Not for not-a-number.
std::uint64_t keyOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits ^ ((std::uint64_t{0} - (bits >> 63)) | kSignBit);
}

double valueOf(std::uint64_t key) {
  const std::uint64_t bits = (key & kSignBit) != 0 ? key ^ kSignBit : ~key;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The counts of a range's values by the digit of their keys at a shift (the
// 16 bits from that bit up): slot 2d for the values of digit d above the
// least key of the bucket (every bit below the shift clear), slot 2d + 1 for
// those at it, and the last slot for the values that are not a number. A
// rank among a bucket's values at its least key is that key: only the
// values above it are ever searched.
constexpr std::size_t kNotANumberSlot = 2 * kBuckets;
using Counts = std::vector<std::size_t>;

// The threshold of a share is counted from the leading digits when it is the
// least value of its bucket: a positive normal double whose significand has
// no bit set after the first four behind the point.
constexpr bool leastOfItsBucket(double t) {
  if (!(t >= std::numeric_limits<double>::min() && t <= std::numeric_limits<double>::max())) return false;
  while (t >= 2) t /= 2;
  while (t < 1) t *= 2;
  const double sixteenths = (t - 1) * 16;  // exact: t is in [1, 2)
  return sixteenths == static_cast<double>(static_cast<int>(sixteenths));
}
constexpr bool thresholdsAscendLeastOfTheirBuckets() {
  for (std::size_t t = 0; t < std::size(kShareThresholds); ++t) {
    if (!leastOfItsBucket(kShareThresholds[t]) || (t > 0 && !(kShareThresholds[t - 1] < kShareThresholds[t]))) {
      return false;
    }
  }
  return true;
}
static_assert(thresholdsAscendLeastOfTheirBuckets(), "the shares are counted from the leading digits of the keys");

// What the search keeps for a side while it runs on a thread: allocated
// beforehand, as the thread's work may not throw. Many values are counted
// into two tables by turns, then added: a run of equal values (a picture's
// zeros) then makes two chains of increments of one slot, not one, and is
// counted in about 70 % of the time.
constexpr std::size_t kTwoTablesFrom = std::size_t{1} << 16;  // values

struct Workspace {
  explicit Workspace(std::size_t values)
      : counts(kNotANumberSlot + 1), otherCounts(values >= kTwoTablesFrom ? kNotANumberSlot + 1 : 0) {}
  Counts counts, otherCounts;
};

std::size_t digitOf(std::uint64_t key, int shift) { return static_cast<std::size_t>(key >> shift) & (kBuckets - 1); }

// With the shift a constant, the digit is taken by shifts by a constant,
// much cheaper than by a variable.
template <int Shift>
void countDigitsAt(const double* first, const double* last, Workspace& work) {
  constexpr std::uint64_t kBelow = (std::uint64_t{1} << Shift) - 1;
  const auto slot = [](double v) {
    const std::uint64_t key = keyOf(v);
    return std::isnan(v) ? kNotANumberSlot : 2 * digitOf(key, Shift) + ((key & kBelow) == 0 ? 1 : 0);
  };
  std::fill(work.counts.begin(), work.counts.end(), std::size_t{0});
  std::size_t* const counts = work.counts.data();
  const double* v = first;
  if (last - first >= static_cast<std::ptrdiff_t>(kTwoTablesFrom)) {
    std::fill(work.otherCounts.begin(), work.otherCounts.end(), std::size_t{0});
    std::size_t* const otherCounts = work.otherCounts.data();
    for (const double* const pairsEnd = last - (last - first) % 2; v != pairsEnd; v += 2) {
      ++counts[slot(v[0])];
      ++otherCounts[slot(v[1])];
    }
    for (std::size_t s = 0; s <= kNotANumberSlot; ++s) counts[s] += otherCounts[s];
  }
  for (; v != last; ++v) ++counts[slot(*v)];
}

void countDigits(const double* first, const double* last, int shift, Workspace& work) {
  using Count = void (*)(const double*, const double*, Workspace&);
  constexpr Count kCount[] = {countDigitsAt<0>, countDigitsAt<16>, countDigitsAt<32>, countDigitsAt<48>};
  kCount[shift / kDigitBits](first, last, work);
}

// An order statistic to find: its rank among the values searched (from 0, in
// the keys' order) and, once found, its key.
struct Wanted {
  std::size_t rank;
  std::uint64_t key;
};

// Searches by std::nth_element among at most this many values.
constexpr std::size_t kFewValues = 4096;

// The most order statistics one search finds: the two neighbours of each of
// two quantiles.
constexpr std::size_t kMostWanted = 4;

void selectKeys(double* first, double* last, int shift, std::uint64_t least, Wanted* wanted, std::size_t count,
                Workspace& work);

// The values of a bucket to search: those above its least key. No
// not-a-number is among them: their keys lie beyond the infinities', and
// share only two buckets with numbers, that of -∞, its last key (the span
// of that bucket starts there), and that of +∞, its least.
struct Span {
  std::uint64_t least;
  std::uint64_t from, to;  // the keys, both included
  std::size_t size;
  bool has(double v) const { return keyOf(v) - from <= to - from; }
};

// Moves the values of N spans to the front of [first, last), each value
// tested against every span without a branch.
template <std::size_t N>
void gather(double* first, double* last, const Span* spans) {
  std::partition(first, last, [spans](double v) {
    bool in = false;
    for (std::size_t s = 0; s < N; ++s) in |= spans[s].has(v);
    return in;
  });
}
using Gather = void (*)(double*, double*, const Span*);
constexpr Gather kGather[kMostWanted] = {gather<1>, gather<2>, gather<3>, gather<4>};

// Finds the keys of the wanted order statistics (ranks ascending, each once)
// among the numbers of [first, last), counted by their digit at `shift`:
// every key there agrees above the digit with `least`, a key whose bits from
// the digit down are clear. Reorders the range.
void selectByDigit(double* first, double* last, int shift, std::uint64_t least, Wanted* wanted, std::size_t count,
                   Workspace& work) {
  // The bucket of each wanted rank and the rank within it. A bucket's values
  // at its least key come first: a rank among them is that key, the others
  // are searched among the values above it, the bucket's others.
  std::size_t digit[kMostWanted];
  {
    const Counts& counts = work.counts;
    std::size_t before = 0, w = 0;
    for (std::size_t d = 0; d < kBuckets && w < count; ++d) {
      const std::size_t atLeast = counts[2 * d + 1], size = counts[2 * d] + atLeast;
      for (; w < count && wanted[w].rank < before + size; ++w) {
        digit[w] = d;
        wanted[w].rank -= before;
        if (wanted[w].rank < atLeast) {
          wanted[w].key = least | (static_cast<std::uint64_t>(d) << shift);
          digit[w] = kBuckets;  // found
        } else {
          wanted[w].rank -= atLeast;
        }
      }
      before += size;
    }
  }
  // The buckets to search, ascending. (At shift 0 a bucket is one key, none
  // has values above its least, and the search ends.)
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  Span spans[kMostWanted];
  std::size_t searched = 0, gathered = 0;
  for (std::size_t w = 0; w < count; ++w) {
    if (digit[w] == kBuckets || (w > 0 && digit[w] == digit[w - 1])) continue;
    const std::uint64_t bucketLeast = least | (static_cast<std::uint64_t>(digit[w]) << shift);
    spans[searched] = {bucketLeast, std::max(bucketLeast + 1, keyOf(-kInfinity)),
                       bucketLeast + ((std::uint64_t{1} << shift) - 1), work.counts[2 * digit[w]]};
    gathered += spans[searched++].size;
  }
  if (searched == 0) return;
  // Every number of the range in one bucket, above its least key: perhaps
  // all one value (a flat picture's), found so at once.
  const std::size_t numbers = static_cast<std::size_t>(last - first) - work.counts[kNotANumberSlot];
  if (searched == 1 && spans[0].size == numbers) {
    double* const some = std::find_if(first, last, [](double v) { return !std::isnan(v); });
    const std::uint64_t key = keyOf(*some);
    if (std::all_of(some, last, [key](double v) { return std::isnan(v) || keyOf(v) == key; })) {
      for (std::size_t w = 0; w < count; ++w) {
        if (digit[w] != kBuckets) wanted[w].key = key;
      }
      return;
    }
  }
  // Their values to the front (where they are all the range's, they are
  // there), bucket after bucket.
  if (gathered != static_cast<std::size_t>(last - first)) {
    kGather[searched - 1](first, last, spans);
  }
  double* bucket = first;
  std::size_t w = 0;
  for (std::size_t s = 0; s < searched; ++s) {
    double* const end = bucket + spans[s].size;
    if (s + 1 < searched) std::partition(bucket, first + gathered, [&](double v) { return spans[s].has(v); });
    // The search within each, by the next digit.
    while (digit[w] == kBuckets) ++w;
    const std::size_t begin = w;
    while (w < count && digit[w] == digit[begin]) ++w;
    selectKeys(bucket, end, shift - kDigitBits, spans[s].least, wanted + begin, w - begin, work);
    bucket = end;
  }
}

// The same for numbers not yet counted: their keys agree with `least` above
// bit shift + 16, and none is that key.
void selectKeys(double* first, double* last, int shift, std::uint64_t least, Wanted* wanted, std::size_t count,
                Workspace& work) {
  const auto size = static_cast<std::size_t>(last - first);
  if (size <= kFewValues) {
    const auto byKey = [](double a, double b) { return keyOf(a) < keyOf(b); };
    std::size_t from = 0;
    for (std::size_t w = 0; w < count; ++w) {
      const auto at = first + wanted[w].rank;
      std::nth_element(first + from, at, last, byKey);
      wanted[w].key = keyOf(*at);
      from = wanted[w].rank + 1;
    }
    return;
  }
  countDigits(first, last, shift, work);
  selectByDigit(first, last, shift, least, wanted, count, work);
}

// The p-th quantiles, as quantile() defines them, for each p of ps, of the n
// numbers among [first, last), which are counted by their leading digits.
// Reorders the range and uses up the counts.
template <std::size_t N>
void quantilesOfCounted(double* first, double* last, std::size_t n, const double (&ps)[N], double (&out)[N],
                        Workspace& work) {
  static_assert(2 * N <= kMostWanted);
  std::size_t low[N];
  double fraction[N];
  std::size_t ranks[2 * N], count = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const double h = ps[i] * static_cast<double>(n - 1);
    low[i] = std::min(static_cast<std::size_t>(h), n - 1);
    fraction[i] = h - static_cast<double>(low[i]);
    ranks[count++] = low[i];
    // Then h < n - 1, and x[⌊h⌋ + 1] is the neighbour above.
    if (fraction[i] != 0.0) ranks[count++] = low[i] + 1;
  }
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0 && ranks[j - 1] > ranks[j]; --j) std::swap(ranks[j - 1], ranks[j]);
  }
  count = static_cast<std::size_t>(std::unique(ranks, ranks + count) - ranks);
  Wanted wanted[2 * N];
  for (std::size_t w = 0; w < count; ++w) wanted[w] = {ranks[w], 0};
  selectByDigit(first, last, kTopShift, 0, wanted, count, work);
  const auto at = [&](std::size_t rank) { return valueOf(wanted[std::find(ranks, ranks + count, rank) - ranks].key); };
  for (std::size_t i = 0; i < N; ++i) {
    const double x = at(low[i]);
    out[i] = fraction[i] == 0.0 ? x : x + fraction[i] * (at(low[i] + 1) - x);
  }
}

// The median, the 95th percentile and the shares above the thresholds of a
// side's values, the masked ones (not-a-number) left out.
void fillQuantiles(PixelValues& values, SideFigures& side, Workspace& work) {
  double* const first = values.data();
  double* const last = first + values.size();
  countDigits(first, last, kTopShift, work);
  const std::size_t n = values.size() - work.counts[kNotANumberSlot];
  if (n == 0) return;  // the figures are not-a-number already
  // A value is above a threshold, the least key of its bucket, when it is in
  // a later bucket or in the same one above that key. The thresholds are
  // ascending: their buckets are met from the last.
  std::size_t later = 0;  // the values of the buckets after d
  std::size_t t = std::size(kShareThresholds);
  for (std::size_t d = kBuckets; t > 0 && d-- > 0;) {
    for (; t > 0 && digitOf(keyOf(kShareThresholds[t - 1]), kTopShift) == d; --t) {
      side.dE2000ShareAbove[t - 1] = static_cast<double>(later + work.counts[2 * d]) / static_cast<double>(n);
    }
    later += work.counts[2 * d] + work.counts[2 * d + 1];
  }
  constexpr double p[2] = {0.5, 0.95};
  double q[2];
  quantilesOfCounted(first, last, n, p, q, work);
  side.dE2000Median = q[0];
  side.dE2000P95 = q[1];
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
  Workspace beforeWork(before.size()), afterWork(after.size());
  // The two sides are independent: the after side on a second core.
  {
    BackgroundTask second([&] { fillQuantiles(after, f.after, afterWork); });
    fillQuantiles(before, f.before, beforeWork);
  }
  return f;
}

double quantile(std::vector<double>& values, double p) {
  Workspace work(values.size());
  double* const first = values.data();
  double* const last = first + values.size();
  countDigits(first, last, kTopShift, work);
  const std::size_t n = values.size() - work.counts[kNotANumberSlot];
  if (n == 0) return kNaN;
  const double ps[1] = {p};
  double q[1];
  quantilesOfCounted(first, last, n, ps, q, work);
  return q[0];
}

}  // namespace tint
