#include "check/compare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <variant>

#include "check/errormap.h"
#include "check/labtable.h"
#include "model/correction.h"
#include "platform/threads.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Differences {
  double dE2000;
  double dE76;
};

// The two differences of a pair of colours, from the reference's colour to
// the other, given the pair's deltaE2000. A ΔE 2000 near a step of the map's
// ramp is the library's own value, so that the map's colour is the one the
// library's value gives.
Differences differencesOf(const Lab& reference, const Lab& other, double dE2000) {
  if (nearRampStep(dE2000)) dE2000 = cmsCIE2000DeltaE(&reference, &other, 1.0, 1.0, 1.0);
  return {dE2000, deltaE1976(reference, other)};
}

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

// One pixel's colours, and where their CIELAB values are; masked when the
// pixel is left out.
struct PixelColours {
  PackedColour reference;
  PackedColour object;
  PackedColour corrected;
  bool masked;
  const Lab* referenceLab;
  const Lab* objectLab;
  const Lab* correctedLab;
};

// What a thread works in, allocated before the threads start so that
// nothing on another thread can fail: a row of the object image as the
// correction reads it (blue, green, red bytes), the same row corrected, and
// the row's colours.
struct RunWork {
  explicit RunWork(Eigen::Index width)
      : object(static_cast<std::size_t>(3 * width)),
        corrected(object.size()),
        pixels(static_cast<std::size_t>(width)) {}
  std::vector<std::uint8_t> object;
  std::vector<std::uint8_t> corrected;
  std::vector<PixelColours> pixels;
};

// Row y's colours: the reference's, the object image's and the corrected
// one's, and whether the pixel is masked.
void readRow(const Planes& ref, const Planes& obj, const ByteCorrection& correction, Eigen::Index y, Eigen::Index width,
             RunWork& work) {
  std::uint8_t* bgr = work.object.data();
  for (Eigen::Index x = 0; x < width; ++x, bgr += 3) {
    bgr[0] = obj.b(y, x);
    bgr[1] = obj.g(y, x);
    bgr[2] = obj.r(y, x);
  }
  correction.correctPixels(work.object.data(), work.corrected.data(), width);
  const std::uint8_t* fixed = work.corrected.data();
  for (Eigen::Index x = 0; x < width; ++x, fixed += 3) {
    PixelColours& p = work.pixels[static_cast<std::size_t>(x)];
    const std::uint8_t rr = ref.r(y, x), rg = ref.g(y, x), rb = ref.b(y, x);
    const std::uint8_t or_ = obj.r(y, x), og = obj.g(y, x), ob = obj.b(y, x);
    p.masked = isMaskColour(rr, rg, rb) || isMaskColour(or_, og, ob);
    p.reference = packColour(rr, rg, rb);
    p.object = packColour(or_, og, ob);
    p.corrected = packColour(fixed[2], fixed[1], fixed[0]);
  }
}

// The colours that rows [first, last) compare.
void collectColours(const Planes& ref, const Planes& obj, const ByteCorrection& correction, Eigen::Index width,
                    Eigen::Index first, Eigen::Index last, LabTable& labs, RunWork& work) {
  for (Eigen::Index y = first; y < last; ++y) {
    readRow(ref, obj, correction, y, width, work);
    for (const PixelColours& p : work.pixels) {
      if (p.masked) continue;
      labs.add(p.reference);
      labs.add(p.object);
      labs.add(p.corrected);
    }
  }
}

// The last pair of colours measured on one side, and its differences: runs
// of pixels alike (flat regions, gradients, clipped highlights) measure
// each pair once. Its key is a packed colour, which no colour of the
// images' samples fills to the last bit.
template <class Key>
struct LastPair {
  Key reference = ~Key{0};
  Key other = ~Key{0};
  Differences differences{};

  bool is(Key r, Key o) const { return r == reference && o == other; }
  void remember(Key r, Key o, const Differences& d) {
    reference = r;
    other = o;
    differences = d;
  }
};

// One pixel measured on both sides, with the last pair of each side: no
// difference where the two colours are the same (one colour against itself
// differs by 0 by both formulas), the last pair's where it repeats, else
// measured, the two sides side by side where both are new. Its differences
// go to the pixel's values, its row's sums and its run's largest; the
// channels are the caller's, who knows the samples.
template <class Key>
void measurePixel(Key reference, Key object, Key corrected, const Lab& referenceLab, const Lab& objectLab,
                  const Lab& correctedLab, LastPair<Key>& before, LastPair<Key>& after, std::size_t i, Comparison& c,
                  RowSums& sums, RunResult& run) {
  const bool sameBefore = reference == object;
  const bool sameAfter = reference == corrected;
  const bool newBefore = !sameBefore && !before.is(reference, object);
  const bool newAfter = !sameAfter && !after.is(reference, corrected);
  if (newBefore && newAfter) {
    double both[2];
    deltaE2000(referenceLab, objectLab, correctedLab, both);
    before.remember(reference, object, differencesOf(referenceLab, objectLab, both[0]));
    after.remember(reference, corrected, differencesOf(referenceLab, correctedLab, both[1]));
  } else if (newBefore) {
    before.remember(reference, object, differencesOf(referenceLab, objectLab, deltaE2000(referenceLab, objectLab)));
  } else if (newAfter) {
    after.remember(reference, corrected,
                   differencesOf(referenceLab, correctedLab, deltaE2000(referenceLab, correctedLab)));
  }
  const Differences b = sameBefore ? Differences{0.0, 0.0} : before.differences;
  const Differences a = sameAfter ? Differences{0.0, 0.0} : after.differences;
  c.before[i] = b.dE2000;
  c.after[i] = a.dE2000;
  sums.before.dE2000 += b.dE2000;
  sums.before.dE76 += b.dE76;
  sums.after.dE2000 += a.dE2000;
  sums.after.dE76 += a.dE76;
  ++sums.compared;
  run.before.offer(b.dE2000, static_cast<Eigen::Index>(i));
  run.after.offer(a.dE2000, static_cast<Eigen::Index>(i));
}

// Rows [first, last) of the comparison. Each row's colours are looked up in
// the table first, and the values of the pixels a few places ahead fetched
// into the cache while a pixel is measured: a noisy photograph's colours
// are spread over the whole table. Where both sides of a pixel are new
// pairs, the two are measured side by side.
void compareRows(const Planes& ref, const Planes& obj, const ByteCorrection& correction, const LabTable& labs,
                 Eigen::Index first, Eigen::Index last, Comparison& c, std::vector<RowSums>& rows, RunWork& work,
                 RunResult& run) {
  constexpr std::size_t kAhead = 8;
  const Eigen::Index width = c.width;
  const std::size_t count = static_cast<std::size_t>(width);
  LastPair<PackedColour> before, after;
  for (Eigen::Index y = first; y < last; ++y) {
    readRow(ref, obj, correction, y, width, work);
    for (PixelColours& p : work.pixels) {
      if (p.masked) continue;
      p.referenceLab = &labs.of(p.reference);
      p.objectLab = &labs.of(p.object);
      p.correctedLab = &labs.of(p.corrected);
    }
    RowSums& sums = rows[static_cast<std::size_t>(y)];
    for (std::size_t x = 0; x < count; ++x) {
      if (x + kAhead < count && !work.pixels[x + kAhead].masked) {
        const PixelColours& ahead = work.pixels[x + kAhead];
        __builtin_prefetch(ahead.referenceLab);
        __builtin_prefetch(ahead.objectLab);
        __builtin_prefetch(ahead.correctedLab);
      }
      const PixelColours& p = work.pixels[x];
      const std::size_t i = static_cast<std::size_t>(y) * count + x;
      if (p.masked) {
        c.before[i] = kNaN;
        c.after[i] = kNaN;
        continue;
      }
      measurePixel(p.reference, p.object, p.corrected, *p.referenceLab, *p.objectLab, *p.correctedLab, before, after, i,
                   c, sums, run);
      addChannels(sums.before, p.reference, p.object);
      addChannels(sums.after, p.reference, p.corrected);
    }
  }
}

// The work is cut into runs of rows of about 64 K pixels, and each thread
// (one per core, at most eight) takes the next run as soon as it is done
// with one: on a machine shared with other work, a core held up by it holds
// up no other.
struct Runs {
  Runs(Eigen::Index width, Eigen::Index height)
      : rows(std::clamp<Eigen::Index>((Eigen::Index{1} << 16) / std::max<Eigen::Index>(width, 1), 1,
                                      std::max<Eigen::Index>(height, 1))),
        count((height + rows - 1) / rows),
        threads(std::clamp<Eigen::Index>(count, 1, std::min<Eigen::Index>(cores(), 8))),
        height_(height) {}

  Eigen::Index first(Eigen::Index run) const { return run * rows; }
  Eigen::Index last(Eigen::Index run) const { return std::min(height_, (run + 1) * rows); }

  // Calls work(thread, run) for every run, on `threads` threads. The work
  // must not throw.
  template <class Work>
  void share(const Work& work) const {
    std::atomic<Eigen::Index> next{0};
    onThreads(threads, [&](Eigen::Index thread) {
      for (Eigen::Index run = next++; run < count; run = next++) work(thread, run);
    });
  }

  Eigen::Index rows;     // rows in a run (the last may have fewer)
  Eigen::Index count;    // runs
  Eigen::Index threads;  // threads taking them

 private:
  Eigen::Index height_;
};

// The channel sums are of differences `scale` times those of the 0..255
// scale: 1 for two 8-bit images, 257 where the differences are of 16-bit
// levels. (With a scale of 1 the divisions are exactly count's.)
void finishSide(SideFigures& side, const SideSums& sums, std::int64_t compared, double largest, double scale) {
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
    side.channelMean[ch] = static_cast<double>(sums.absolute[ch]) / (scale * count);
    side.channelRms[ch] = std::sqrt(static_cast<double>(sums.squared[ch]) / (scale * scale * count));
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

void fillQuantiles(PixelValues& values, SideFigures& side) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  if (values.empty()) return;  // the figures are not-a-number already
  std::size_t from = 0;
  side.dE2000Median = quantileFrom(values, 0.5, from);
  side.dE2000P95 = quantileFrom(values, 0.95, from);
}

// --- Images with 16-bit samples ---------------------------------------------

// A sample as a 16-bit level: a byte v is 257·v (v/255 = 257·v/65535).
constexpr std::uint16_t levelOf(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257u); }
constexpr std::uint16_t levelOf(std::uint16_t v) { return v; }

// A colour of three 16-bit levels as one number, 0xRRRRGGGGBBBB.
using WideColour = std::uint64_t;

// One pixel's colours as 16-bit levels, red, green, blue, for the
// reference, the object image and the corrected one, and where their
// CIELAB values are in the row's conversions.
struct WidePixel {
  std::uint16_t levels[3][3];
  WideColour colour[3];
  std::uint32_t lab[3];
  bool masked;
};

enum : int { kReference, kObject, kCorrected };

// What a thread works in: a row of the object image as the correction reads
// it (blue, green, red samples at the object's depth), the same row
// corrected, the row's colours, the colours to convert (red, green, blue
// levels) and their values.
template <class ObjSample>
struct WideWork {
  explicit WideWork(Eigen::Index width)
      : object(static_cast<std::size_t>(3 * width)),
        corrected(object.size()),
        pixels(static_cast<std::size_t>(width)),
        queue(static_cast<std::size_t>(9 * width)),
        labs(static_cast<std::size_t>(3 * width)) {}
  std::vector<ObjSample> object;
  std::vector<ObjSample> corrected;
  std::vector<WidePixel> pixels;
  std::vector<std::uint16_t> queue;
  std::vector<Lab> labs;
};

void addWideChannels(SideSums& sums, const std::uint16_t (&reference)[3], const std::uint16_t (&other)[3]) {
  for (int ch = 0; ch < 3; ++ch) {
    const std::int64_t d = std::int64_t{reference[ch]} - std::int64_t{other[ch]};
    sums.absolute[ch] += static_cast<std::uint64_t>(d < 0 ? -d : d);
    sums.squared[ch] += static_cast<std::uint64_t>(d * d);
  }
}

// Row y's colours and their CIELAB values: the colours converted together,
// each unlike the one before it in its image and unlike the reference's
// colour at its pixel.
template <class RefSample, class ObjSample>
void readWideRow(const ImageOf<RefSample>& ref, const ImageOf<ObjSample>& obj, const RowCorrection& correction,
                 const ColourSpace& colours, Eigen::Index y, Eigen::Index width, WideWork<ObjSample>& work) {
  ObjSample* bgr = work.object.data();
  for (Eigen::Index x = 0; x < width; ++x, bgr += 3) {
    bgr[0] = obj.blue(y, x);
    bgr[1] = obj.green(y, x);
    bgr[2] = obj.red(y, x);
  }
  correction.correctPixels(reinterpret_cast<const std::uint8_t*>(work.object.data()),
                           reinterpret_cast<std::uint8_t*>(work.corrected.data()), width);
  std::uint32_t queued = 0;
  WideColour previous[3] = {~WideColour{0}, ~WideColour{0}, ~WideColour{0}};
  std::uint32_t previousLab[3] = {};
  const ObjSample* fixed = work.corrected.data();
  for (Eigen::Index x = 0; x < width; ++x, fixed += 3) {
    WidePixel& p = work.pixels[static_cast<std::size_t>(x)];
    const RefSample rr = ref.red(y, x), rg = ref.green(y, x), rb = ref.blue(y, x);
    const ObjSample or_ = obj.red(y, x), og = obj.green(y, x), ob = obj.blue(y, x);
    p.masked = isMaskColour(rr, rg, rb) || isMaskColour(or_, og, ob);
    if (p.masked) continue;
    const std::uint16_t levels[3][3] = {{levelOf(rr), levelOf(rg), levelOf(rb)},
                                        {levelOf(or_), levelOf(og), levelOf(ob)},
                                        {levelOf(fixed[2]), levelOf(fixed[1]), levelOf(fixed[0])}};
    for (int k = 0; k < 3; ++k) {
      std::uint16_t* const l = p.levels[k];
      l[0] = levels[k][0];
      l[1] = levels[k][1];
      l[2] = levels[k][2];
      p.colour[k] = (WideColour{l[0]} << 32) | (WideColour{l[1]} << 16) | l[2];
      if (k != kReference && p.colour[k] == p.colour[kReference]) {
        p.lab[k] = p.lab[kReference];
        continue;
      }
      if (p.colour[k] != previous[k]) {
        std::uint16_t* const q = work.queue.data() + 3 * static_cast<std::size_t>(queued);
        q[0] = l[0];
        q[1] = l[1];
        q[2] = l[2];
        previous[k] = p.colour[k];
        previousLab[k] = queued++;
      }
      p.lab[k] = previousLab[k];
    }
  }
  colours.convert(work.queue.data(), work.labs.data(), queued);
}

// Rows [first, last) of the comparison of images of which one at least has
// 16-bit samples: as compareRows, the colours converted as each row is read.
template <class RefSample, class ObjSample>
void compareWideRows(const ImageOf<RefSample>& ref, const ImageOf<ObjSample>& obj, const RowCorrection& correction,
                     const ColourSpace& colours, Eigen::Index first, Eigen::Index last, Comparison& c,
                     std::vector<RowSums>& rows, WideWork<ObjSample>& work, RunResult& run) {
  const Eigen::Index width = c.width;
  const std::size_t count = static_cast<std::size_t>(width);
  LastPair<WideColour> before, after;
  for (Eigen::Index y = first; y < last; ++y) {
    readWideRow(ref, obj, correction, colours, y, width, work);
    RowSums& sums = rows[static_cast<std::size_t>(y)];
    for (std::size_t x = 0; x < count; ++x) {
      const WidePixel& p = work.pixels[x];
      const std::size_t i = static_cast<std::size_t>(y) * count + x;
      if (p.masked) {
        c.before[i] = kNaN;
        c.after[i] = kNaN;
        continue;
      }
      measurePixel(p.colour[kReference], p.colour[kObject], p.colour[kCorrected], work.labs[p.lab[kReference]],
                   work.labs[p.lab[kObject]], work.labs[p.lab[kCorrected]], before, after, i, c, sums, run);
      addWideChannels(sums.before, p.levels[kReference], p.levels[kObject]);
      addWideChannels(sums.after, p.levels[kReference], p.levels[kCorrected]);
    }
  }
}

// --- Both kinds ------------------------------------------------------------------

// A comparison under way: its per-pixel values, its rows' sums, its runs'
// largest values, and the runs.
struct Comparing {
  template <class Reference, class Object>
  Comparing(const Reference& reference, const Object& object) {
    if (object.height() < reference.height() || object.width() < reference.width()) {
      throw Refused(Refusal::SmallerThanReference);
    }
    c.height = reference.height();
    c.width = reference.width();
    pixels = static_cast<std::size_t>(c.width * c.height);
    c.before.resize(pixels);
    c.after.resize(pixels);
    rows.resize(static_cast<std::size_t>(c.height));
    runs = Runs(c.width, c.height);
    results.resize(static_cast<std::size_t>(runs.count));
  }

  // The figures from the rows' sums and the runs' largest values, the
  // channel differences divided by channelScale (see finishSide).
  Comparison finish(double channelScale) {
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
    finishSide(f.before, total.before, total.compared, largest.before.value, channelScale);
    finishSide(f.after, total.after, total.compared, largest.after.value, channelScale);
    if (largest.after.at >= 0) {
      f.worstY = largest.after.at / c.width;
      f.worstX = largest.after.at % c.width;
    }
    return std::move(c);
  }

  Comparison c;
  std::size_t pixels = 0;
  std::vector<RowSums> rows;
  Runs runs{0, 0};
  std::vector<RunResult> results;
};

// The levels of a 16-bit scale are 257 times those of the 0..255 scale.
constexpr double kWideChannelScale = 257.0;

template <class RefSample, class ObjSample>
Comparison compareWide(const ImageOf<RefSample>& reference, const ImageOf<ObjSample>& object,
                       const CoefficientTable& model, const ColourSpace& colours) {
  Comparing comparing(reference, object);
  constexpr int depth = sizeof(ObjSample) == 1 ? 8 : 16;
  const RowCorrection correction(model, PixelLayout{depth, false}, PixelLayout{depth, false});
  // Everything a thread needs is allocated here, so that nothing on another
  // thread can fail.
  const Runs& runs = comparing.runs;
  std::vector<WideWork<ObjSample>> work;
  work.reserve(static_cast<std::size_t>(runs.threads));
  for (Eigen::Index k = 0; k < runs.threads; ++k) work.emplace_back(comparing.c.width);
  runs.share([&](Eigen::Index thread, Eigen::Index run) {
    compareWideRows(reference, object, correction, colours, runs.first(run), runs.last(run), comparing.c,
                    comparing.rows, work[static_cast<std::size_t>(thread)],
                    comparing.results[static_cast<std::size_t>(run)]);
  });
  return comparing.finish(kWideChannelScale);
}

Comparison compareEither(const ByteImage& reference, const ByteImage& object, const CoefficientTable& model,
                         const ColourSpace& colours) {
  return compareImages(reference, object, model, colours);
}

template <class RefSample, class ObjSample>
Comparison compareEither(const ImageOf<RefSample>& reference, const ImageOf<ObjSample>& object,
                         const CoefficientTable& model, const ColourSpace& colours) {
  return compareWide(reference, object, model, colours);
}

}  // namespace

Comparison compareImages(const AnyImage& reference, const AnyImage& object, const CoefficientTable& model,
                         const ColourSpace& colours) {
  return std::visit([&](const auto& r, const auto& o) { return compareEither(r, o, model, colours); }, reference,
                    object);
}

Comparison compareImages(const ByteImage& reference, const ByteImage& object, const CoefficientTable& model,
                         const ColourSpace& colours) {
  Comparing comparing(reference, object);
  Comparison& c = comparing.c;
  const ByteCorrection correction(model);
  const Planes ref{reference.red, reference.green, reference.blue};
  const Planes obj{object.red, object.green, object.blue};
  LabTable labs;

  // Everything a thread needs is allocated here, so that nothing on another
  // thread can fail.
  const Runs& runs = comparing.runs;
  std::vector<RunWork> work;
  work.reserve(static_cast<std::size_t>(runs.threads));
  for (Eigen::Index k = 0; k < runs.threads; ++k) work.emplace_back(c.width);

  // First every colour compared, then each one's CIELAB value, then the pairs.
  runs.share([&](Eigen::Index thread, Eigen::Index run) {
    collectColours(ref, obj, correction, c.width, runs.first(run), runs.last(run), labs,
                   work[static_cast<std::size_t>(thread)]);
  });
  labs.convert(colours);
  runs.share([&](Eigen::Index thread, Eigen::Index run) {
    compareRows(ref, obj, correction, labs, runs.first(run), runs.last(run), c, comparing.rows,
                work[static_cast<std::size_t>(thread)], comparing.results[static_cast<std::size_t>(run)]);
  });
  return comparing.finish(1.0);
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
