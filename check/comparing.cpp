/*
 * Sizes the storage a comparison's threads fill, then reduces it to one result. Every array is
 * allocated before the threads start, and each row and run has its own slot. finish() belongs
 * after the last inRuns, and once, since it moves the result out.
 */
#include "check/comparing.h"

#include <algorithm>
#include <utility>

#include "refusal/refusal.h"

namespace tint {

namespace {

// The work is cut into runs of rows of about 64 K pixels, taken by the
// threads (one per core, at most eight) as they free up.
constexpr Eigen::Index kRunPixels = Eigen::Index{1} << 16;
constexpr std::ptrdiff_t kMostThreads = 8;

}  // namespace

// A width of 4000 gives runs of 65536 / 4000 = 16 rows; the inner max avoids dividing by a zero
// width, the outer keeps at least one row.
Comparing::Comparing(Eigen::Index width, Eigen::Index height, Eigen::Index objectWidth, Eigen::Index objectHeight)
    : runs_(height, std::max<Eigen::Index>(kRunPixels / std::max<Eigen::Index>(width, 1), 1),
            std::min<std::ptrdiff_t>(cores(), kMostThreads)) {
  if (objectHeight < height || objectWidth < width) throw Refused(Refusal::SmallerThanReference);
  c.height = height;
  c.width = width;
  const auto pixels = static_cast<std::size_t>(width * height);
  c.before.resize(pixels);
  c.after.resize(pixels);
  rows.resize(static_cast<std::size_t>(height));
  largest_.resize(static_cast<std::size_t>(runs_.runs()));
}

Comparison Comparing::finish(double channelScale) {
  // Adding in row order keeps the floating-point totals independent of which thread finished
  // first.
  RowSums total;
  for (const RowSums& row : rows) {
    total.before.add(row.before);
    total.after.add(row.after);
    total.compared += row.compared;
  }
  RunLargest largest;
  for (const RunLargest& run : largest_) {
    largest.before.merge(run.before);
    largest.after.merge(run.after);
  }
  Figures& f = c.figures;
  f.compared = total.compared;
  f.masked = static_cast<std::int64_t>(c.width * c.height) - total.compared;
  f.before = sideFigures(total.before, total.compared, largest.before.value, channelScale);
  f.after = sideFigures(total.after, total.compared, largest.after.value, channelScale);
  // The position stays -1 when no pixel was compared; otherwise, at width 4000, position 4100 is
  // row 1, column 100.
  if (largest.after.at >= 0) {
    f.worstY = largest.after.at / c.width;
    f.worstX = largest.after.at % c.width;
  }
  return std::move(c);
}

}  // namespace tint
