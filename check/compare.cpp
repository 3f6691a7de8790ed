#include "check/compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "frame/refusal.h"
#include "model/correction.h"
#include "platform/threads.h"

namespace tint {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A colour as one number, 0xRRGGBB.
std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// Converting a colour through Little CMS costs far more than looking it up,
// and an image repeats its colours, so each thread remembers the colours it
// converted last in a table indexed by a hash of the colour. The result is
// the conversion's, whatever the table held before: only the time changes.
class LabMemo {
 public:
  LabMemo(const SrgbToLab& colours, int bits)
      : colours_(colours), shift_(32 - bits), keys_(std::size_t{1} << bits, kEmpty), labs_(std::size_t{1} << bits) {}

  Lab of(std::uint32_t colour) {
    const std::size_t slot = static_cast<std::uint32_t>(colour * 2654435761u) >> shift_;
    if (keys_[slot] != colour) {
      keys_[slot] = colour;
      labs_[slot] = colours_.convert(static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                     static_cast<std::uint8_t>(colour));
    }
    return labs_[slot];
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour
  const SrgbToLab& colours_;
  int shift_;
  std::vector<std::uint32_t> keys_;
  std::vector<Lab> labs_;
};

struct Differences {
  double dE2000;
  double dE76;
};

// The same for the two differences of a pair of colours, the formula of
// ΔE 2000 being the dearer part of the work.
class DifferenceMemo {
 public:
  DifferenceMemo(const SrgbToLab& colours, int bits)
      : labs_(colours, bits),
        shift_(64 - bits),
        keys_(std::size_t{1} << bits, kEmpty),
        values_(std::size_t{1} << bits) {}

  Differences of(std::uint32_t reference, std::uint32_t other) {
    if (reference == other) return {0.0, 0.0};  // what both formulas give for one colour
    const std::uint64_t key = (std::uint64_t{reference} << 24) | other;
    const std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    if (keys_[slot] != key) {
      keys_[slot] = key;
      const Lab first = labs_.of(reference);
      const Lab second = labs_.of(other);
      values_[slot] = {deltaE2000(first, second), deltaE1976(first, second)};
    }
    return values_[slot];
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no pair of 24-bit colours
  LabMemo labs_;
  int shift_;
  std::vector<std::uint64_t> keys_;
  std::vector<Differences> values_;
};

// What one row adds to the figures of one side.
struct SideSums {
  double dE2000 = 0.0;
  double dE76 = 0.0;
  std::uint64_t absolute[3] = {};
  std::uint64_t squared[3] = {};
};

struct RowSums {
  SideSums before;
  SideSums after;
  std::int64_t compared = 0;
};

// The largest value of a run of pixels and the first position holding it.
struct Largest {
  double value = -1.0;  // below every difference
  Eigen::Index at = -1;

  void offer(double v, Eigen::Index i) {
    if (v > value) {
      value = v;
      at = i;
    }
  }
  // Taking the runs in reading order keeps the first position of a tie.
  void merge(const Largest& later) { offer(later.value, later.at); }
};

struct RunResult {
  Largest before;
  Largest after;
};

void addChannels(SideSums& sums, std::uint32_t reference, std::uint32_t other) {
  for (int ch = 0; ch < 3; ++ch) {
    const int shift = 16 - 8 * ch;
    const int d = static_cast<int>((reference >> shift) & 0xFF) - static_cast<int>((other >> shift) & 0xFF);
    sums.absolute[ch] += static_cast<std::uint64_t>(d < 0 ? -d : d);
    sums.squared[ch] += static_cast<std::uint64_t>(d * d);
  }
}

struct Planes {
  const BytePlane& r;
  const BytePlane& g;
  const BytePlane& b;
};

// Rows [first, last) of the comparison.
void compareRows(const Planes& ref, const Planes& obj, const ByteCorrection& correction, DifferenceMemo& memo,
                 Eigen::Index first, Eigen::Index last, Comparison& c, std::vector<RowSums>& rows, RunResult& run) {
  const Eigen::Index width = c.width;
  for (Eigen::Index y = first; y < last; ++y) {
    RowSums& sums = rows[static_cast<std::size_t>(y)];
    for (Eigen::Index x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * width + x);
      const std::uint8_t rr = ref.r(y, x), rg = ref.g(y, x), rb = ref.b(y, x);
      const std::uint8_t or_ = obj.r(y, x), og = obj.g(y, x), ob = obj.b(y, x);
      if (isMaskColour(rr, rg, rb) || isMaskColour(or_, og, ob)) {
        c.before[i] = kNaN;
        c.after[i] = kNaN;
        continue;
      }
      // The pixel as tintapply would write it: blue, green, red bytes.
      const std::uint8_t bgr[3] = {ob, og, or_};
      std::uint8_t fixed[3];
      correction.correctPixels(bgr, fixed, 1);
      const std::uint32_t reference = packed(rr, rg, rb);
      const std::uint32_t object = packed(or_, og, ob);
      const std::uint32_t corrected = packed(fixed[2], fixed[1], fixed[0]);

      const Differences before = memo.of(reference, object);
      const Differences after = memo.of(reference, corrected);
      c.before[i] = before.dE2000;
      c.after[i] = after.dE2000;
      sums.before.dE2000 += before.dE2000;
      sums.before.dE76 += before.dE76;
      sums.after.dE2000 += after.dE2000;
      sums.after.dE76 += after.dE76;
      addChannels(sums.before, reference, object);
      addChannels(sums.after, reference, corrected);
      ++sums.compared;
      run.before.offer(before.dE2000, static_cast<Eigen::Index>(i));
      run.after.offer(after.dE2000, static_cast<Eigen::Index>(i));
    }
  }
}

// How many runs of rows to share the work out in: one per core (at most
// eight), none shorter than about 64 K pixels.
Eigen::Index runsFor(Eigen::Index width, Eigen::Index height) {
  const Eigen::Index bySize = (width * height) >> 16;
  return std::clamp<Eigen::Index>(std::min(bySize, height), 1, std::min<Eigen::Index>(cores(), 8));
}

// Hash tables as large as a run can use, up to 64 K entries.
int memoBitsFor(Eigen::Index pixels) {
  int bits = 8;
  while (bits < 16 && (Eigen::Index{1} << bits) < pixels) ++bits;
  return bits;
}

void finishSide(SideFigures& side, const SideSums& sums, std::int64_t compared, double largest) {
  if (compared == 0) {
    constexpr double n = kNaN;
    side = SideFigures{n, n, n, n, n, {n, n, n}, {n, n, n}};
    return;
  }
  const double count = static_cast<double>(compared);
  side.dE2000Mean = sums.dE2000 / count;
  side.dE76Mean = sums.dE76 / count;
  side.dE2000Max = largest;
  for (int ch = 0; ch < 3; ++ch) {
    side.channelMean[ch] = static_cast<double>(sums.absolute[ch]) / count;
    side.channelRms[ch] = std::sqrt(static_cast<double>(sums.squared[ch]) / count);
  }
}

void addSide(SideSums& total, const SideSums& row) {
  total.dE2000 += row.dE2000;
  total.dE76 += row.dE76;
  for (int ch = 0; ch < 3; ++ch) {
    total.absolute[ch] += row.absolute[ch];
    total.squared[ch] += row.squared[ch];
  }
}

// Order statistics found by partial sorting. Each rank asked for is put in
// its place; a later rank beyond those searches only the values behind the
// last one placed, which are all at least as large as every value placed.
class Ranks {
 public:
  explicit Ranks(std::vector<double>& values) : v_(values) {}

  // The k-th smallest value (from 0), k < size.
  double at(std::size_t k) {
    for (int j = 0; j < count_; ++j) {
      if (placed_[j] == k) return v_[k];
    }
    std::size_t from = end_;
    if (k < from || count_ == kRemembered) {
      // Among values already searched: start again from the whole.
      from = 0;
      count_ = 0;
    }
    const auto begin = v_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto target = v_.begin() + static_cast<std::ptrdiff_t>(k);
    if (k == from) {
      std::iter_swap(target, std::min_element(begin, v_.end()));
    } else {
      std::nth_element(begin, target, v_.end());
    }
    placed_[count_++] = k;
    end_ = k + 1;
    return v_[k];
  }

  double quantile(double p) {
    const std::size_t n = v_.size();
    if (n == 0) return kNaN;
    const double h = p * static_cast<double>(n - 1);
    const std::size_t low = std::min(static_cast<std::size_t>(h), n - 1);
    const double fraction = h - static_cast<double>(low);
    const double lower = at(low);
    if (fraction == 0.0) return lower;
    const double upper = at(low + 1);
    return lower + fraction * (upper - lower);
  }

 private:
  static constexpr int kRemembered = 4;
  std::vector<double>& v_;
  std::size_t placed_[kRemembered] = {};
  int count_ = 0;
  std::size_t end_ = 0;  // one past the largest position placed
};

void fillQuantiles(std::vector<double>& values, SideFigures& side) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  Ranks ranks(values);
  if (values.empty()) return;  // the figures are not-a-number already
  side.dE2000Median = ranks.quantile(0.5);
  side.dE2000P95 = ranks.quantile(0.95);
}

}  // namespace

Comparison compareImages(const ByteImage& reference, const ByteImage& object, const CoefficientTable& model,
                         const SrgbToLab& colours) {
  if (object.height() < reference.height() || object.width() < reference.width()) {
    throw Refused(Refusal::SmallerThanReference);
  }
  Comparison c;
  c.height = reference.height();
  c.width = reference.width();
  const std::size_t pixels = static_cast<std::size_t>(c.width * c.height);
  c.before.resize(pixels);
  c.after.resize(pixels);
  std::vector<RowSums> rows(static_cast<std::size_t>(c.height));

  const ByteCorrection correction(model);
  const Planes ref{reference.red, reference.green, reference.blue};
  const Planes obj{object.red, object.green, object.blue};

  // Everything a run needs is allocated here, so that nothing on another
  // thread can fail.
  const Eigen::Index runs = runsFor(c.width, c.height);
  const auto firstRow = [&](Eigen::Index k) { return pieceStart(c.height, runs, k); };
  std::vector<DifferenceMemo> memos;
  memos.reserve(static_cast<std::size_t>(runs));
  for (Eigen::Index k = 0; k < runs; ++k) {
    memos.emplace_back(colours, memoBitsFor((firstRow(k + 1) - firstRow(k)) * c.width));
  }
  std::vector<RunResult> results(static_cast<std::size_t>(runs));
  const auto work = [&](Eigen::Index k) {
    const std::size_t u = static_cast<std::size_t>(k);
    compareRows(ref, obj, correction, memos[u], firstRow(k), firstRow(k + 1), c, rows, results[u]);
  };
  onThreads(runs, work);

  RowSums total;
  for (const RowSums& row : rows) {
    addSide(total.before, row.before);
    addSide(total.after, row.after);
    total.compared += row.compared;
  }
  RunResult largest;
  for (const RunResult& run : results) {
    largest.before.merge(run.before);
    largest.after.merge(run.after);
  }
  Figures& f = c.figures;
  f.compared = total.compared;
  f.masked = static_cast<std::int64_t>(pixels) - total.compared;
  finishSide(f.before, total.before, total.compared, largest.before.value);
  finishSide(f.after, total.after, total.compared, largest.after.value);
  if (largest.after.at >= 0) {
    f.worstY = largest.after.at / c.width;
    f.worstX = largest.after.at % c.width;
  }
  return c;
}

Figures summarize(Comparison&& comparison) {
  Figures f = comparison.figures;
  std::vector<double> before = std::move(comparison.before);
  std::vector<double> after = std::move(comparison.after);
  comparison.before.clear();
  comparison.after.clear();
  // The two sides are independent: the after side on a second core.
  {
    BackgroundTask second([&] { fillQuantiles(after, f.after); });
    fillQuantiles(before, f.before);
  }
  return f;
}

double quantile(std::vector<double>& values, double p) { return Ranks(values).quantile(p); }

}  // namespace tint
