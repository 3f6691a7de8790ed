// What compareImages' two ways share: the one for two 8-bit images
// (compare_bytes.cpp), which converts each colour once through a table of
// them, and the one where either image has 16-bit samples
// (compare_wide.cpp), which converts the colours row by row. Each finds a
// row's colours and their CIELAB values its own way; from there the pixels
// are measured here, alike, into a comparison under way.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/statistics.h"
#include "image/image.h"
#include "platform/prefetch.h"
#include "platform/threads.h"

namespace tint {

// What one row adds to the figures.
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

// A run's largest differences on each side.
struct RunLargest {
  Largest before;
  Largest after;
};

// A comparison under way: its per-pixel values, its rows' sums, its runs'
// largest values, and the runs of rows the work is cut into.
class Comparing {
 public:
  // Throws Refused(SmallerThanReference) when the object image is smaller
  // than the reference; std::bad_alloc.
  template <class Reference, class Object>
  Comparing(const Reference& reference, const Object& object)
      : Comparing(reference.width(), reference.height(), object.width(), object.height()) {}

  // One Work(width) for each thread, made before the threads start, so that
  // nothing on another thread can fail.
  template <class Work>
  std::vector<Work> workForEachThread() const {
    std::vector<Work> work;
    work.reserve(static_cast<std::size_t>(runs_.threads()));
    for (std::ptrdiff_t k = 0; k < runs_.threads(); ++k) work.emplace_back(c.width);
    return work;
  }

  // Calls measure(work, first, last, largest) for every run of rows
  // [first, last), on the runs' threads: `work` is the thread's own, and
  // `largest` the run's. The measuring must not throw.
  template <class Work, class Measure>
  void inRuns(std::vector<Work>& work, const Measure& measure) {
    runs_.share([&](std::ptrdiff_t thread, std::ptrdiff_t run) {
      measure(work[static_cast<std::size_t>(thread)], runs_.first(run), runs_.last(run),
              largest_[static_cast<std::size_t>(run)]);
    });
  }

  // The figures from the rows' sums and the runs' largest values, the
  // channel differences divided by channelScale (see sideFigures).
  Comparison finish(double channelScale);

  Comparison c;
  std::vector<RowSums> rows;

 private:
  Comparing(Eigen::Index width, Eigen::Index height, Eigen::Index objectWidth, Eigen::Index objectHeight);

  SharedRuns runs_;
  std::vector<RunLargest> largest_;
};

enum : int { kReference, kObject, kCorrected };

// One pixel's three colours, the reference's, the object image's and the
// corrected one's (in the order above), and where their CIELAB values are;
// masked when the pixel is left out (the rest is then unset). A colour is a
// key of three channels of kBits bits each, red in the highest, green, then
// blue in the lowest: equal keys are equal colours.
template <class Key, int kBits>
struct PixelColours {
  Key colour[3];
  bool masked;
  const Lab* lab[3];

  // Adds the differences of the channels of the reference's colour and the
  // colour `side` to the sums, in whole numbers of the colours' scale.
  void addChannels(SideSums& sums, int side) const {
    constexpr Key kLevels = (Key{1} << kBits) - 1;
    for (int ch = 0; ch < 3; ++ch) {
      const int shift = kBits * (2 - ch);
      const std::int64_t d = static_cast<std::int64_t>((colour[kReference] >> shift) & kLevels) -
                             static_cast<std::int64_t>((colour[side] >> shift) & kLevels);
      sums.absolute[ch] += static_cast<std::uint64_t>(d < 0 ? -d : d);
      sums.squared[ch] += static_cast<std::uint64_t>(d * d);
    }
  }
};

struct Differences {
  double dE2000;
  double dE76;
};

// The two differences of a pair of colours, from the reference's colour to
// the other, given the pair's deltaE2000. A ΔE 2000 near a step of the map's
// ramp is the library's own value, so that the map's colour is the one the
// library's value gives.
inline Differences differencesOf(const Lab& reference, const Lab& other, double dE2000) {
  if (nearRampStep(dE2000)) dE2000 = cmsCIE2000DeltaE(&reference, &other, 1.0, 1.0, 1.0);
  return {dE2000, deltaE1976(reference, other)};
}

// The last pair of colours measured on one side, and its differences: runs
// of pixels alike (flat regions, gradients, clipped highlights) measure
// each pair once. Its key is a colour's, which no colour of the images'
// samples fills to the last bit.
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

// A pixel's differences on both sides.
struct PixelDifferences {
  Differences before;
  Differences after;
};

// One pixel measured on both sides, with the last pair of each side: no
// difference where the two colours are the same (one colour against itself
// differs by 0 by both formulas), the last pair's where it repeats, else
// measured, the two sides side by side where both are new.
template <class Key, int kBits>
PixelDifferences measurePixel(const PixelColours<Key, kBits>& p, LastPair<Key>& before, LastPair<Key>& after) {
  const Key reference = p.colour[kReference], object = p.colour[kObject], corrected = p.colour[kCorrected];
  const Lab& referenceLab = *p.lab[kReference];
  const bool sameBefore = reference == object;
  const bool sameAfter = reference == corrected;
  const bool newBefore = !sameBefore && !before.is(reference, object);
  const bool newAfter = !sameAfter && !after.is(reference, corrected);
  if (newBefore && newAfter) {
    double both[2];
    deltaE2000(referenceLab, *p.lab[kObject], *p.lab[kCorrected], both);
    before.remember(reference, object, differencesOf(referenceLab, *p.lab[kObject], both[0]));
    after.remember(reference, corrected, differencesOf(referenceLab, *p.lab[kCorrected], both[1]));
  } else if (newBefore) {
    before.remember(reference, object,
                    differencesOf(referenceLab, *p.lab[kObject], deltaE2000(referenceLab, *p.lab[kObject])));
  } else if (newAfter) {
    after.remember(reference, corrected,
                   differencesOf(referenceLab, *p.lab[kCorrected], deltaE2000(referenceLab, *p.lab[kCorrected])));
  }
  return {sameBefore ? Differences{0.0, 0.0} : before.differences,
          sameAfter ? Differences{0.0, 0.0} : after.differences};
}

// Whether both of a pixel's pairs are to be measured after these last
// pairs: neither pair of one colour twice, nor the last pair of its side.
template <class Key, int kBits>
bool bothNew(const PixelColours<Key, kBits>& p, const LastPair<Key>& before, const LastPair<Key>& after) {
  const Key reference = p.colour[kReference];
  return reference != p.colour[kObject] && reference != p.colour[kCorrected] &&
         !before.is(reference, p.colour[kObject]) && !after.is(reference, p.colour[kCorrected]);
}

// Two pixels each of two pairs to measure (bothNew, the second after the
// first's pairs): the four measured side by side, each as it is alone.
template <class Key, int kBits>
void measureTwoPixels(const PixelColours<Key, kBits>& p, const PixelColours<Key, kBits>& q, LastPair<Key>& before,
                      LastPair<Key>& after, PixelDifferences (&d)[2]) {
  double four[4];
  deltaE2000(*p.lab[kReference], *p.lab[kObject], *p.lab[kCorrected], *q.lab[kReference], *q.lab[kObject],
             *q.lab[kCorrected], four);
  d[0] = {differencesOf(*p.lab[kReference], *p.lab[kObject], four[0]),
          differencesOf(*p.lab[kReference], *p.lab[kCorrected], four[1])};
  d[1] = {differencesOf(*q.lab[kReference], *q.lab[kObject], four[2]),
          differencesOf(*q.lab[kReference], *q.lab[kCorrected], four[3])};
  before.remember(q.colour[kReference], q.colour[kObject], d[1].before);
  after.remember(q.colour[kReference], q.colour[kCorrected], d[1].after);
}

// Row y measured, its pixels' colours and CIELAB values known: a masked
// pixel's values are not-a-number; every other pixel is measured (carrying
// the last pairs on), and its differences go to its values, the row's sums
// and the run's largest. The CIELAB values of the pixel a few places ahead
// are fetched into the cache while one is measured: in a noisy photograph
// the colours of neighbouring pixels lie far apart in the 8-bit way's table,
// and before this half of the formula's time went to waiting for its
// inputs (bench/README.md, "The check").
// The sums and the largest values are kept in local variables along the
// row, where the compiler can hold them in registers.
template <class Key, int kBits>
void measureRow(const std::vector<PixelColours<Key, kBits>>& pixels, Eigen::Index y, LastPair<Key>& before,
                LastPair<Key>& after, Comparing& comparing, RunLargest& run) {
  constexpr std::size_t kAhead = 8;
  const std::size_t count = pixels.size();
  const std::size_t start = static_cast<std::size_t>(y) * count;
  double* const beforeValues = comparing.c.before.data() + start;
  double* const afterValues = comparing.c.after.data() + start;
  RowSums sums;
  RunLargest largest = run;
  const auto prefetchAhead = [&](std::size_t x) {
    if (x + kAhead < count && !pixels[x + kAhead].masked) {
      for (const Lab* lab : pixels[x + kAhead].lab) prefetch(lab);
    }
  };
  const auto take = [&](std::size_t x, const PixelDifferences& d) {
    beforeValues[x] = d.before.dE2000;
    afterValues[x] = d.after.dE2000;
    sums.before.dE2000 += d.before.dE2000;
    sums.before.dE76 += d.before.dE76;
    sums.after.dE2000 += d.after.dE2000;
    sums.after.dE76 += d.after.dE76;
    ++sums.compared;
    largest.before.offer(d.before.dE2000, static_cast<Eigen::Index>(start + x));
    largest.after.offer(d.after.dE2000, static_cast<Eigen::Index>(start + x));
    pixels[x].addChannels(sums.before, kObject);
    pixels[x].addChannels(sums.after, kCorrected);
  };
  for (std::size_t x = 0; x < count; ++x) {
    prefetchAhead(x);
    const PixelColours<Key, kBits>& p = pixels[x];
    if (p.masked) {
      beforeValues[x] = std::numeric_limits<double>::quiet_NaN();
      afterValues[x] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    // Where this pixel and the next each have two pairs to measure (in a
    // noisy or a random picture, most), the four go side by side.
    if (x + 1 < count && !pixels[x + 1].masked && bothNew(p, before, after)) {
      LastPair<Key> beforeAfterP, afterAfterP;
      beforeAfterP.remember(p.colour[kReference], p.colour[kObject], {});
      afterAfterP.remember(p.colour[kReference], p.colour[kCorrected], {});
      if (bothNew(pixels[x + 1], beforeAfterP, afterAfterP)) {
        PixelDifferences d[2];
        measureTwoPixels(p, pixels[x + 1], before, after, d);
        take(x, d[0]);
        take(x + 1, d[1]);
        prefetchAhead(++x);
        continue;
      }
    }
    take(x, measurePixel(p, before, after));
  }
  comparing.rows[static_cast<std::size_t>(y)] = sums;
  run = largest;
}

// Row y of the object image as the correction reads it (blue, green, red
// samples at the object's depth) in `object`, and the same row corrected
// in `corrected`: the first `width` pixels.
template <class Sample, class Correction>
void correctRow(const ImageOf<Sample>& obj, const Correction& correction, Eigen::Index y, Eigen::Index width,
                std::vector<Sample>& object, std::vector<Sample>& corrected) {
  Sample* bgr = object.data();
  for (Eigen::Index x = 0; x < width; ++x, bgr += 3) {
    bgr[0] = obj.blue(y, x);
    bgr[1] = obj.green(y, x);
    bgr[2] = obj.red(y, x);
  }
  correction.correctPixels(reinterpret_cast<const std::uint8_t*>(object.data()),
                           reinterpret_cast<std::uint8_t*>(corrected.data()), width);
}

}  // namespace tint
