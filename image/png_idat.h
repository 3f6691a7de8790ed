// A PNG's image data, the contents of its IDAT chunks, made on several
// cores: the rows filtered as libpng filters them and compressed as one
// zlib stream in pieces side by side (deflate.h).
//
// libpng filters and compresses on the thread that writes the rows, and
// takes no image data compressed elsewhere; so the rows are filtered here
// by libpng's own rule, for each row the filter whose output has the least
// sum of absolute values, the bytes taken as signed ("minimum sum of
// absolute differences"; None, Sub, Up, Average, Paeth, the first of equal
// sums; only None and Sub for an image of one row, None and Up for one of
// one column), which gives the very bytes libpng compresses. A piece is a
// run of about 256 KiB of them, whole rows, fixed by the row's length alone.
//
// A piece may be compressed one of two ways, each chosen by its own bytes
// (PngCompression), so the bytes never depend on the number of cores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "image/deflate.h"
#include "image/rows.h"
#include "platform/threads.h"

namespace tint {

// How the pieces are compressed: each with `settings`; or, where `quick` is
// given, each with whichever of the two a trial on the piece's first bytes
// picks: `quick` where there it makes at most 2 % more bytes than
// `settings`, else `settings`. The stream's header is that of `settings`.
struct PngCompression {
  DeflateSettings settings;
  std::optional<DeflateSettings> quick;
};

class PngImageData {
 public:
  // Takes the rows of a width × height image (at least 1 × 1) in `layout`
  // as the writers hand them (blue, green, red and alpha; samples in the
  // machine's order) and hands each IDAT chunk's contents, in order, to
  // `chunk` on the calling thread: the zlib header and the first piece,
  // each next piece, the last one with the Adler-32 after it. Throws
  // std::bad_alloc.
  using Chunk = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
  PngImageData(std::int64_t width, std::int64_t height, PixelLayout layout, PngCompression compression, Chunk chunk);
  ~PngImageData();
  PngImageData(const PngImageData&) = delete;
  PngImageData& operator=(const PngImageData&) = delete;

  // `count` rows, continuing from the last; the rows are copied. Hands out
  // the chunks of the pieces done meanwhile, and throws what `chunk` throws.
  void addRows(const std::uint8_t* rows, std::int64_t count);
  // Every row given: waits for the last pieces and hands them out.
  void finish();

  // The rows of a piece, for an image of this width and layout.
  static std::int64_t pieceRows(std::int64_t width, PixelLayout layout);

 private:
  struct Piece;
  void startPiece();
  void handOut(Piece& piece);

  std::int64_t width_;
  std::int64_t height_;
  PixelLayout layout_;
  std::size_t rowBytes_;      // a row as stored, without its filter byte
  std::int64_t pieceRows_;    // rows a piece holds
  std::int64_t contextRows_;  // rows before a piece it filters again: its dictionary's and one more
  unsigned filters_;          // the filters libpng tries for this shape
  std::vector<std::uint8_t> header_;
  Chunk chunk_;
  Piece* filling_ = nullptr;   // the piece taking rows
  Piece* previous_ = nullptr;  // the piece handed in last
  std::int64_t rowsAdded_ = 0;
  std::uint32_t adler_ = 1;
  bool headerOut_ = false;
  JobRing<Piece> pieces_;  // made once, used in turn; last: its helpers end first
};

// The filter libpng picks for a row (0 None, 1 Sub, 2 Up, 3 Average, 4
// Paeth) among `filters` (bit k for filter k), and the filtered row:
// out[0] the filter, then rowBytes bytes. `previous` is the row above as
// stored, zeros for the first; bpp the bytes a pixel.
void filterPngRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes, std::size_t bpp,
                  unsigned filters, std::uint8_t* out);

}  // namespace tint
