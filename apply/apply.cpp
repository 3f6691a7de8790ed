#include "apply/apply.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "imageio/bmp.h"
#include "imageio/frame.h"
#include "imageio/model.h"
#include "imageio/threads.h"

namespace tint {

namespace {

// Rows are read, corrected and written in blocks of about this many bytes:
// large enough that the calls cost nothing, small enough to stay in cache.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

// A thread is worth starting for this many pixels or more (about 1 ms of work).
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 16;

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
  const bool inPlace = writer->output().writesInto(input);
  if (inPlace) blockRows = height;  // every row read before the first is written
  const ByteCorrection model(table);
  const std::int64_t cores = std::min<std::int64_t>(tint::cores(), 8);
  block.resize(static_cast<std::size_t>(blockRows * rowBytes));
  while (reader) {
    std::int64_t rows = 0;
    guarded(input, Access::Read, [&] { rows = reader->readRows(block.data(), blockRows); });
    if (inPlace) reader.reset();  // and the input closed, so it can be replaced
    if (rows == 0) break;
    // On every core: runs of whole pixels, each corrected by the same code,
    // so the bytes are those of one thread.
    std::uint8_t* pixels = block.data();
    inPieces(rows * width, kPixelsPerThread, cores, [&](std::int64_t first, std::int64_t last) {
      model.correctPixels(pixels + 3 * first, pixels + 3 * first, last - first);
    });
    guarded(output, Access::Write, [&] { writer->writeRows(block.data(), rows); });
  }
  guarded(output, Access::Write, [&] { writer->finish(); });
}

}  // namespace tint
