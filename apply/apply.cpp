#include "apply/apply.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "imageio/bmp.h"
#include "imageio/frame.h"
#include "imageio/model.h"

namespace tint {

namespace {

// Rows are read, corrected and written in blocks of about this many bytes:
// large enough that the calls cost nothing, small enough to stay in cache.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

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
  block.resize(static_cast<std::size_t>(blockRows * rowBytes));
  for (;;) {
    std::int64_t rows = 0;
    guarded(input, Access::Read, [&] { rows = reader->readRows(block.data(), blockRows); });
    if (rows == 0) break;
    model.correctPixels(block.data(), block.data(), rows * width);
    guarded(output, Access::Write, [&] { writer->writeRows(block.data(), rows); });
  }
  guarded(output, Access::Write, [&] { writer->finish(); });
}

}  // namespace tint
