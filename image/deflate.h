// Deflate (zlib) compression, cut into pieces that are compressed side by
// side on several cores.
//
// A zlib stream may be made of pieces compressed independently: each piece
// is raw Deflate data that starts with the window of input before it (its
// last 32 KiB) preset as a dictionary, so it finds its matches as one
// stream would, and ends with a sync flush (an empty stored block), which
// leaves it on a byte boundary, open for the next piece; the last piece ends
// the stream. The stream is the zlib header, the pieces in order, and the
// Adler-32 of the whole input, combined from the pieces' own. Where the
// pieces are cut depends on the input alone, never on the number of
// threads, so the bytes are the same on one core or many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct z_stream_s;

namespace tint {

// How Deflate compresses: zlib's level (0 to 9) and strategy (Z_DEFAULT_STRATEGY,
// Z_FILTERED, Z_RLE, ...), with a 32 KiB window and zlib's default memory
// level, 8.
struct DeflateSettings {
  int level;
  int strategy;
};

// The largest dictionary a piece takes: Deflate's window.
inline constexpr std::size_t kDeflateWindow = 32768;

// A zlib compressor, made once and used for many pieces of streams, one at
// a time. (A whole stream compressed at once is a TIFF strip's: tiff_strip.h.)
class Deflater {
 public:
  // Throws std::bad_alloc when zlib cannot have its memory.
  explicit Deflater(DeflateSettings settings);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The most bytes piece() writes for `count` bytes of input.
  std::size_t bound(std::size_t count) const;

  // One piece of a stream: `count` bytes of input, after the dictionary
  // (the `dictionaryCount` bytes of input before them, at most
  // kDeflateWindow) as raw Deflate data, ended by a sync flush, or as the
  // stream's last piece. Writes into `out`, which holds bound(count) bytes,
  // and returns how many it wrote; the Adler-32 of the piece's input is
  // adler32Of. Does not allocate: safe on any thread.
  std::size_t piece(const std::uint8_t* dictionary, std::size_t dictionaryCount, const std::uint8_t* in,
                    std::size_t count, bool last, std::uint8_t* out);

 private:
  std::size_t run(const std::uint8_t* in, std::size_t count, int flush, std::uint8_t* out);

  z_stream_s* stream_;  // raw Deflate data
};

// The two bytes a zlib stream of these settings starts with, as zlib writes
// them.
std::vector<std::uint8_t> zlibHeader(DeflateSettings settings);

// Adler-32 of bytes, and of two runs of bytes one after the other from
// theirs (the second `secondCount` bytes long); 1 is that of no bytes.
std::uint32_t adler32Of(const std::uint8_t* bytes, std::size_t count);
std::uint32_t adler32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t secondCount);

}  // namespace tint
