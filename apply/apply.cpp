#include "apply/apply.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frame/frame.h"
#include "image/bmp.h"
#include "model/correction.h"
#include "platform/threads.h"

namespace tint {

namespace {

// Rows are read, corrected and written in blocks of about this many bytes:
// large enough that the calls cost nothing, small enough to stay in cache.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

// A thread is worth starting for this many pixels or more (about 0.3 ms of work).
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 16;

// More threads than this would only wait for the file.
constexpr std::int64_t kMostThreads = 8;

// The image read whole and the input closed before the first byte of the
// output is written: for an output that is the input itself.
void correctWhole(const std::string& input, std::optional<BmpReader>& reader, const std::string& output,
                  BmpWriter& writer, const ByteCorrection& model, std::int64_t threads) {
  const std::int64_t width = reader->width();
  const std::int64_t height = reader->height();
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height * kBytesPerPixel));
  guarded(input, Access::Read, [&] { reader->readRows(image.data(), height); });
  reader.reset();
  std::uint8_t* pixels = image.data();
  inPieces(width * height, kPixelsPerThread, threads, [&](std::int64_t first, std::int64_t last) {
    model.correctPixels(pixels + 3 * first, pixels + 3 * first, last - first);
  });
  guarded(output, Access::Write, [&] { writer.writeRows(image.data(), height); });
}

}  // namespace

void correctImage(const std::string& input, const std::string& output, const CoefficientTable& table) {
  std::optional<BmpReader> reader;
  guarded(input, Access::Read, [&] { reader.emplace(input); });
  const std::int64_t width = reader->width();
  const std::int64_t height = reader->height();

  std::optional<BmpWriter> writer;
  guarded(output, Access::Write, [&] { writer.emplace(output, width, height); });

  const ByteCorrection model(table);
  const std::int64_t pixels = width * height;
  const std::int64_t cores = std::min<std::int64_t>(tint::cores(), kMostThreads);
  const std::int64_t workers = std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, cores);
  if (writer->writesInto(input)) {
    correctWhole(input, reader, output, *writer, model, workers);
  } else if (pixels > 0) {
    // Blocks of about kBlockBytes, but enough of them for every thread; and
    // no more threads than blocks (rows wider than a block come one a block).
    const std::int64_t rowBytes = width * kBytesPerPixel;
    const std::int64_t blockRows =
        std::clamp<std::int64_t>(kBlockBytes / rowBytes, 1, std::max<std::int64_t>(1, height / workers));
    const std::int64_t threads = std::min(workers, (height + blockRows - 1) / blockRows);
    // Where that leaves cores idle, each block is shared out over them.
    const std::int64_t piecesPerBlock = std::max<std::int64_t>(1, workers / threads);
    const auto blockBytes = static_cast<std::size_t>(blockRows * rowBytes);
    const std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[blockBytes * static_cast<std::size_t>(threads)]);
    std::vector<std::uint8_t*> blocks;
    for (std::int64_t k = 0; k < threads; ++k)
      blocks.push_back(memory.get() + static_cast<std::size_t>(k) * blockBytes);
    // Each thread reads a block, corrects it and writes it, the reads and
    // the writes in turn: the file is read and written in order, and the
    // copying in and out of the files overlaps the arithmetic.
    inTurns(
        blocks,
        [&](std::uint8_t* block) {
          std::int64_t rows = 0;
          guarded(input, Access::Read, [&] { rows = reader->readRows(block, blockRows); });
          return rows;
        },
        [&](std::uint8_t* block, std::int64_t rows) {
          inPieces(rows * width, kPixelsPerThread, piecesPerBlock, [&](std::int64_t first, std::int64_t last) {
            model.correctPixels(block + 3 * first, block + 3 * first, last - first);
          });
        },
        [&](std::uint8_t* block, std::int64_t rows) {
          guarded(output, Access::Write, [&] { writer->writeRows(block, rows); });
        });
  }
  guarded(output, Access::Write, [&] { writer->finish(); });
}

}  // namespace tint
