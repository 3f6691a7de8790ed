#include "image/tiff_strip.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace tint {

namespace {

libdeflate_compressor* newCompressor(int level) {
  if (level < 0 || level > 12) throw std::invalid_argument("no Deflate level " + std::to_string(level));
  // Each compressor holds all its state (its hash tables and match finder),
  // taken here once: compressing takes no memory more.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) throw std::bad_alloc();
  return compressor;
}

}  // namespace

StripCompressor::StripCompressor(int level, int finerLevel) : compressor_(newCompressor(level)), finer_(nullptr) {
  if (finerLevel == 0) return;
  try {
    finer_ = newCompressor(finerLevel);
  } catch (...) {
    libdeflate_free_compressor(compressor_);
    throw;
  }
}

StripCompressor::~StripCompressor() {
  libdeflate_free_compressor(finer_);
  libdeflate_free_compressor(compressor_);
}

std::size_t StripCompressor::bound(std::size_t count) const {
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_, count);
  return finer_ == nullptr ? bound : std::max(bound, libdeflate_zlib_compress_bound(finer_, count));
}

std::size_t StripCompressor::compress(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
  const std::size_t room = bound(count);
  std::size_t written = libdeflate_zlib_compress(compressor_, in, count, out, room);
  // Input that compresses this far is drawn rather than photographed: long
  // runs and repeats, whose best matches a quick search misses (libdeflate's
  // level 6 makes such strips up to 40 % larger than zlib's level 6; its
  // level 7 as small). Photographs rarely come so far, and pay nothing.
  if (finer_ != nullptr && written < count / 10) written = libdeflate_zlib_compress(finer_, in, count, out, room);
  // libdeflate returns 0 only when the stream does not fit, which its own
  // bound rules out: a strip written empty would lose its rows unsaid.
  if (written == 0) throw std::logic_error("libdeflate's stream outgrew its own bound");
  return written;
}

}  // namespace tint
