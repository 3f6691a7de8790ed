// The comparison of images of which one at least has 16-bit samples, and
// the choice between it and the 8-bit one. A table of every 48-bit colour
// would not fit, and in a 16-bit photograph nearly every colour is new: the
// colours are converted row by row as they are read, each unlike the one
// before it in its image and unlike the reference's at its pixel.
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "check/compare.h"
#include "check/comparing.h"
#include "model/correction.h"

namespace tint {

namespace {

// A sample as a 16-bit level: a byte v is 257·v (v/255 = 257·v/65535).
constexpr std::uint16_t levelOf(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257u); }
constexpr std::uint16_t levelOf(std::uint16_t v) { return v; }

// A colour of three 16-bit levels as one number, 0xRRRRGGGGBBBB.
using WideColour = std::uint64_t;

using WidePixel = PixelColours<WideColour, 16>;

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

// Row y's colours and their CIELAB values: the colours converted together,
// each unlike the one before it in its image and unlike the reference's
// colour at its pixel.
template <class RefSample, class ObjSample>
void readWideRow(const ImageOf<RefSample>& ref, const ImageOf<ObjSample>& obj, const RowCorrection& correction,
                 const ColourSpace& colours, Eigen::Index y, Eigen::Index width, WideWork<ObjSample>& work) {
  correctRow(obj, correction, y, width, work.object, work.corrected);
  std::uint32_t queued = 0;
  WideColour previous[3] = {~WideColour{0}, ~WideColour{0}, ~WideColour{0}};
  const Lab* previousLab[3] = {};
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
      const std::uint16_t* const l = levels[k];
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
        previousLab[k] = work.labs.data() + queued++;
      }
      p.lab[k] = previousLab[k];
    }
  }
  colours.convert(work.queue.data(), work.labs.data(), queued);
}

template <class RefSample, class ObjSample>
Comparison compareWide(const ImageOf<RefSample>& reference, const ImageOf<ObjSample>& object,
                       const CoefficientTable& model, const ColourSpace& colours) {
  // The levels of a 16-bit scale are 257 times those of the 0..255 scale.
  constexpr double kWideChannelScale = 257.0;
  Comparing comparing(reference, object);
  const Eigen::Index width = comparing.c.width;
  constexpr int depth = sizeof(ObjSample) == 1 ? 8 : 16;
  const RowCorrection correction(model, PixelLayout{depth, false}, PixelLayout{depth, false});
  std::vector<WideWork<ObjSample>> work = comparing.workForEachThread<WideWork<ObjSample>>();
  comparing.inRuns(work, [&](WideWork<ObjSample>& own, Eigen::Index first, Eigen::Index last, RunLargest& run) {
    LastPair<WideColour> before, after;
    for (Eigen::Index y = first; y < last; ++y) {
      readWideRow(reference, object, correction, colours, y, width, own);
      measureRow(own.pixels, y, before, after, comparing, run);
    }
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

}  // namespace tint
