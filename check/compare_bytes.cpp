// The comparison of two 8-bit images: each distinct colour of the three
// (the reference, the object image and the corrected one) is converted
// once, through a table of the 24-bit colours met (LabTable), and the pixels
// are then measured with their colours' values looked up in it. The table
// takes at most 8 bytes a pixel: in a picture of more colours than that
// (random colours, where nearly every pixel's are new), the colours it
// cannot hold are converted row by row where they are met, as in the 16-bit
// way, so tintcheck's memory stays bounded on any content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "check/compare.h"
#include "check/comparing.h"
#include "check/labtable.h"
#include "model/correction.h"

namespace tint {

namespace {

// A pixel's colours as bytes packed into one number (labtable.h).
using BytePixel = PixelColours<PackedColour, 8>;

// The table's memory: at most this many bytes a pixel of the reference
// (8: a third of a colour a pixel; a photograph of 12 megapixels has about
// a quarter), and never less than 65,536 colours (1.5 MB).
constexpr std::size_t kTableBytesPerPixel = 8;
constexpr std::size_t kLeastTableColours = std::size_t{1} << 16;

// What a thread works in: a row of the object image as the correction reads
// it (blue, green, red bytes), the same row corrected, the row's colours,
// and those of its colours the table does not hold (red, green, blue) with
// their values.
struct RunWork {
  explicit RunWork(Eigen::Index width)
      : object(static_cast<std::size_t>(3 * width)),
        corrected(object.size()),
        pixels(static_cast<std::size_t>(width)),
        queue(static_cast<std::size_t>(9 * width)),
        labs(static_cast<std::size_t>(3 * width)) {}
  std::vector<std::uint8_t> object;
  std::vector<std::uint8_t> corrected;
  std::vector<BytePixel> pixels;
  std::vector<std::uint8_t> queue;
  std::vector<Lab> labs;
};

// Row y's colours: the reference's, the object image's and the corrected
// one's, and whether the pixel is masked.
void readRow(const ByteImage& ref, const ByteImage& obj, const ByteCorrection& correction, Eigen::Index y,
             Eigen::Index width, RunWork& work) {
  correctRow(obj, correction, y, width, work.object, work.corrected);
  const std::uint8_t* fixed = work.corrected.data();
  for (Eigen::Index x = 0; x < width; ++x, fixed += 3) {
    BytePixel& p = work.pixels[static_cast<std::size_t>(x)];
    const std::uint8_t rr = ref.red(y, x), rg = ref.green(y, x), rb = ref.blue(y, x);
    const std::uint8_t or_ = obj.red(y, x), og = obj.green(y, x), ob = obj.blue(y, x);
    p.masked = isMaskColour(rr, rg, rb) || isMaskColour(or_, og, ob);
    p.colour[kReference] = packColour(rr, rg, rb);
    p.colour[kObject] = packColour(or_, og, ob);
    p.colour[kCorrected] = packColour(fixed[2], fixed[1], fixed[0]);
  }
}

// The colours that rows [first, last) compare, marked in the thread's marks.
void collectColours(const ByteImage& ref, const ByteImage& obj, const ByteCorrection& correction, Eigen::Index width,
                    Eigen::Index first, Eigen::Index last, ColourMarks& marks, RunWork& work) {
  for (Eigen::Index y = first; y < last; ++y) {
    readRow(ref, obj, correction, y, width, work);
    for (const BytePixel& p : work.pixels) {
      if (p.masked) continue;
      for (const PackedColour colour : p.colour) marks.add(colour);
    }
  }
}

// Rows [first, last) of the comparison, each row's colours looked up in the
// table before its pixels are measured.
void compareRows(const ByteImage& ref, const ByteImage& obj, const ByteCorrection& correction, const LabTable& labs,
                 const ColourSpace& colours, Eigen::Index first, Eigen::Index last, Comparing& comparing, RunWork& work,
                 RunLargest& run) {
  const Eigen::Index width = comparing.c.width;
  LastPair<PackedColour> before, after;
  for (Eigen::Index y = first; y < last; ++y) {
    readRow(ref, obj, correction, y, width, work);
    // A colour the table does not hold is converted with the row's others,
    // once where it repeats the one before it on its side.
    std::size_t queued = 0;
    PackedColour previous[3] = {~PackedColour{0}, ~PackedColour{0}, ~PackedColour{0}};
    const Lab* previousLab[3] = {};
    // The table's words for the colours a few pixels ahead are asked for
    // while a pixel's are looked up: in a picture of scattered colours
    // nearly every look-up misses the cache.
    constexpr std::size_t kAhead = 16;
    const std::size_t count = work.pixels.size();
    for (std::size_t x = 0; x < count; ++x) {
      if (x + kAhead < count) {
        for (const PackedColour c : work.pixels[x + kAhead].colour) labs.prefetchFor(c);
      }
      BytePixel& p = work.pixels[x];
      if (p.masked) continue;
      for (int k = 0; k < 3; ++k) {
        const PackedColour c = p.colour[k];
        if (const Lab* held = labs.find(c)) {
          p.lab[k] = held;
        } else if (c == previous[k]) {
          p.lab[k] = previousLab[k];
        } else {
          std::uint8_t* q = work.queue.data() + 3 * queued;
          q[0] = static_cast<std::uint8_t>(c >> 16);
          q[1] = static_cast<std::uint8_t>(c >> 8);
          q[2] = static_cast<std::uint8_t>(c);
          previous[k] = c;
          previousLab[k] = p.lab[k] = work.labs.data() + queued++;
        }
      }
    }
    if (queued > 0) colours.convert(work.queue.data(), work.labs.data(), queued);
    measureRow(work.pixels, y, before, after, comparing, run);
  }
}

}  // namespace

Comparison compareImages(const ByteImage& reference, const ByteImage& object, const CoefficientTable& model,
                         const ColourSpace& colours) {
  Comparing comparing(reference, object);
  const Eigen::Index width = comparing.c.width;
  const ByteCorrection correction(model);
  std::vector<RunWork> work = comparing.workForEachThread<RunWork>();

  // First every colour compared, then each one's CIELAB value, then the pairs.
  std::vector<ColourMarks> marks(work.size());
  comparing.inRuns(work, [&](RunWork& own, Eigen::Index first, Eigen::Index last, RunLargest&) {
    collectColours(reference, object, correction, width, first, last,
                   marks[static_cast<std::size_t>(&own - work.data())], own);
  });
  const auto pixels = static_cast<std::size_t>(width * comparing.c.height);
  const LabTable labs(std::move(marks), colours,
                      std::max(kLeastTableColours, pixels * kTableBytesPerPixel / sizeof(Lab)));
  comparing.inRuns(work, [&](RunWork& own, Eigen::Index first, Eigen::Index last, RunLargest& run) {
    compareRows(reference, object, correction, labs, colours, first, last, comparing, own, run);
  });
  return comparing.finish(1.0);
}

}  // namespace tint
