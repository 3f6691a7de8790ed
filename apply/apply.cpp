#include "apply/apply.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "imageio/bmp.h"
#include "imageio/frame.h"
#include "imageio/model.h"

namespace tint {

namespace {

// Rows are read, corrected and written in blocks of about this many bytes:
// large enough that the calls cost nothing, small enough to stay in cache.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

// A thread is worth starting for this many pixels or more (about 1 ms of work).
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 16;

// Corrects a block of pixels on every core: the block is cut into runs of
// whole pixels, each corrected on a thread of its own by the same code, so
// the bytes are those of one thread. Without a thread to be had, the
// calling thread does it all.
void correctOnEveryCore(const ByteCorrection& model, std::uint8_t* pixels, std::int64_t count, unsigned cores) {
  const std::int64_t pieces = std::clamp<std::int64_t>(count / kPixelsPerThread, 1, cores);
  std::vector<std::thread> helpers;
  std::int64_t first = 0;
  for (std::int64_t k = 1; k < pieces; ++k) {
    const std::int64_t from = count * k / pieces;
    const std::int64_t to = count * (k + 1) / pieces;
    try {
      helpers.emplace_back([&model, pixels, from, to] {
        model.correctPixels(pixels + 3 * from, pixels + 3 * from, to - from);
      });
    } catch (const std::system_error&) {
      model.correctPixels(pixels + 3 * from, pixels + 3 * from, to - from);
    }
    if (k == 1) first = from;
  }
  model.correctPixels(pixels, pixels, pieces > 1 ? first : count);
  for (std::thread& t : helpers) t.join();
}

}  // namespace

void correctImage(const std::string& input, const std::string& output, const CoefficientTable& table) {
  std::optional<BmpReader> reader;
  guarded(input, Access::Read, [&] { reader.emplace(input); });
  const std::int64_t width = reader->width();
  const std::int64_t height = reader->height();

  std::optional<BmpWriter> writer;
  guarded(output, Access::Write, [&] { writer.emplace(output, width, height); });

  const std::int64_t rowBytes = width * kBytesPerPixel;
  std::vector<std::uint8_t> block;
  std::int64_t blockRows = rowBytes > 0 ? std::min(height, std::max<std::int64_t>(1, kBlockBytes / rowBytes)) : 0;
  if (writer->output().writesInto(input)) {
    // Written directly into the input itself: every row is read before the
    // first one is overwritten.
    blockRows = height;
  }
  const ByteCorrection model(table);
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  block.resize(static_cast<std::size_t>(blockRows * rowBytes));
  for (;;) {
    std::int64_t rows = 0;
    guarded(input, Access::Read, [&] { rows = reader->readRows(block.data(), blockRows); });
    if (rows == 0) break;
    correctOnEveryCore(model, block.data(), rows * width, cores);
    guarded(output, Access::Write, [&] { writer->writeRows(block.data(), rows); });
  }
  guarded(output, Access::Write, [&] { writer->finish(); });
}

}  // namespace tint
