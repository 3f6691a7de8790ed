// A TIFF strip's Deflate compression: the strip's bytes, all at hand, made
// into one whole zlib stream (its header, the Deflate data, the Adler-32),
// which is what a Deflate-compressed strip holds. libdeflate makes it: it
// compresses a whole buffer in one go, several times faster than zlib at a
// like size. The bytes depend on the input and the level alone, never on the
// machine, the thread or the compressor that makes them.
#pragma once

#include <cstddef>
#include <cstdint>

struct libdeflate_compressor;

namespace tint {

class StripCompressor {
 public:
  // At libdeflate's `level`, 0 (stored, no compression) to 12 (smallest);
  // a stream that comes out at less than a tenth of its input is made again
  // at `finerLevel` unless that is 0. Throws std::bad_alloc when the
  // compressors cannot have their memory, and std::invalid_argument for a
  // level outside 0 to 12.
  explicit StripCompressor(int level, int finerLevel = 0);
  ~StripCompressor();
  StripCompressor(const StripCompressor&) = delete;
  StripCompressor& operator=(const StripCompressor&) = delete;

  // The most bytes compress() writes for `count` bytes of input.
  std::size_t bound(std::size_t count) const;
  // The zlib stream of `count` bytes of input, written into `out`, which
  // holds bound(count) bytes; returns how many it wrote. Does not allocate:
  // safe on any thread, one call at a time for a compressor.
  std::size_t compress(const std::uint8_t* in, std::size_t count, std::uint8_t* out);

 private:
  libdeflate_compressor* compressor_;
  libdeflate_compressor* finer_;  // or null
};

}  // namespace tint
