// What tintcheck measures: how far the object image is from the reference
// before correction, and how far it is once corrected by the model, as
// colour differences in CIELAB and per channel.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "check/colour.h"
#include "image/image.h"
#include "model/model.h"

namespace tint {

// The figures of one side: the object image as it is ("before") or as the
// correction writes it ("after"), each against the reference, over the
// compared pixels. With no pixel compared every figure is not-a-number.
struct SideFigures {
  double dE2000Mean = 0.0;
  double dE2000Median = 0.0;
  double dE2000P95 = 0.0;
  double dE2000Max = 0.0;
  double dE76Mean = 0.0;
  double channelMean[3] = {};  // mean absolute difference, red, green, blue, on the 0..255 scale
  double channelRms[3] = {};   // root mean square difference, the same channels
  // The fraction of the compared pixels whose ΔE 2000 exceeds each of
  // kShareThresholds (statistics.h), 0..1.
  double dE2000ShareAbove[4] = {};
};

struct Figures {
  std::int64_t compared = 0;  // pixels of the reference's size taking part
  std::int64_t masked = 0;    // pixels left out: pure green in either image
  SideFigures before;
  SideFigures after;
  // The position, from the top left, of the largest ΔE 2000 after
  // correction; the first in reading order (rows from the top, each from
  // the left) when several share it; -1 when no pixel was compared.
  Eigen::Index worstX = -1;
  Eigen::Index worstY = -1;
};

// Allocates as std::allocator does, but makes a new element by default
// initialization, which leaves a double unset rather than zero.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A value for every pixel of an image, rows from the top, each from the
// left. Its memory is not cleared when it is made: the comparison writes
// every value before anything reads it, on the threads that compute them,
// each its own rows, so those threads touch the fresh memory first. (Cleared
// on one thread, the two of a 12-megapixel check took about a second of it on
// a machine where fresh memory is dear.)
using PixelValues = std::vector<double, UnsetAllocator<double>>;

// One comparison's per-pixel results and its figures so far.
struct Comparison {
  Eigen::Index width = 0;
  Eigen::Index height = 0;
  // ΔE 2000 at every position of the reference's size; not-a-number where
  // the pixel is masked.
  PixelValues before;
  PixelValues after;
  // Everything but the medians and the 95th percentiles, which summarize
  // (statistics.h) takes from the values above.
  Figures figures;
};

// Compares the object image with the reference over the reference's size;
// the object image must be at least that large (as readSamplePair makes
// sure; Refused(SmallerThanReference) otherwise). Each image is at its own
// depth, 8 or 16 bits a sample. A pixel that is pure green in either image,
// (0, 255, 0) in an 8-bit image and (0, 65535, 0) in a 16-bit one, is left
// out. The corrected object pixel is what the correction writes at the
// object's depth: each channel of the model's output converted by
// sampleToByte for an 8-bit object (ByteCorrection), by sampleToWord for a
// 16-bit one (WordCorrection through RowCorrection), as tintapply writes
// them. Each colour goes through `colours` to CIELAB; the differences are
// deltaE2000 and deltaE1976 of the reference's colour and the other, except
// that a ΔE 2000 near a step of the error map's ramp (nearRampStep) is
// cmsCIE2000DeltaE's own value, so the map is drawn exactly as from the
// library's values. The channel differences are on the 0..255 scale
// whatever the depth: a 16-bit sample counts as v/257 (the sums are taken
// in whole numbers of the 16-bit scale and divided by 257 at the end).
//
// Two 8-bit images convert each distinct colour once (LabTable). Where
// either image has 16-bit samples, the colours are converted row by row as
// the pixels are compared, a colour equal to the one before it in its image
// (or to the reference's at the same pixel) not again: a table of every
// 48-bit colour would not fit, and in a 16-bit photograph nearly every
// colour is new. An 8-bit sample is then taken as the 16-bit level 257·v,
// which converts to the same CIELAB value.
//
// The work is shared out over the cores in runs of rows. Every figure is
// computed in an order that does not depend on how many there are: the sums
// are taken along each row and then over the rows from the top.
Comparison compareImages(const AnyImage& reference, const AnyImage& object, const CoefficientTable& model,
                         const ColourSpace& colours);
// The same for two 8-bit images.
Comparison compareImages(const ByteImage& reference, const ByteImage& object, const CoefficientTable& model,
                         const ColourSpace& colours);

}  // namespace tint
