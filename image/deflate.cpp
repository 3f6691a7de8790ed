#include "image/deflate.h"

#include <zlib.h>

#include <limits>
#include <new>

namespace tint {

namespace {

constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;

// zlib takes at most 4 GiB a call: larger inputs and outputs go in steps.
constexpr std::size_t kMostPerCall = std::numeric_limits<uInt>::max();

// Raw Deflate data: a piece has neither the zlib header nor the check.
z_stream_s* newStream(DeflateSettings settings) {
  auto* stream = new z_stream{};
  if (deflateInit2(stream, settings.level, Z_DEFLATED, -kWindowBits, kMemoryLevel, settings.strategy) != Z_OK) {
    delete stream;
    throw std::bad_alloc();
  }
  return stream;
}

void endStream(z_stream_s* stream) {
  if (stream == nullptr) return;
  deflateEnd(stream);
  delete stream;
}

}  // namespace

Deflater::Deflater(DeflateSettings settings) : stream_(newStream(settings)) {}

Deflater::~Deflater() { endStream(stream_); }

std::size_t Deflater::bound(std::size_t count) const {
  // zlib's bound for the stream's end, its header and check, and a sync
  // flush's empty stored block (five bytes, and one to reach a byte), for
  // every step of a large input.
  const std::size_t steps = count / kMostPerCall + 1;
  std::size_t bound = 0;
  for (std::size_t left = count, k = 0; k < steps; ++k) {
    const std::size_t step = left < kMostPerCall ? left : kMostPerCall;
    bound += deflateBound(stream_, static_cast<uLong>(step)) + 16;
    left -= step;
  }
  return bound;
}

std::size_t Deflater::run(const std::uint8_t* in, std::size_t count, int flush, std::uint8_t* out) {
  z_stream_s* const stream = stream_;
  std::size_t capacity = bound(count);
  std::size_t written = 0;
  std::size_t left = count;
  stream->next_in = const_cast<Bytef*>(in);
  for (;;) {
    const std::size_t step = left < kMostPerCall ? left : kMostPerCall;
    stream->avail_in = static_cast<uInt>(step);
    left -= step;
    const int thisFlush = left == 0 ? flush : Z_NO_FLUSH;
    int result = Z_OK;
    do {
      const std::size_t room = capacity - written;
      stream->next_out = out + written;
      stream->avail_out = static_cast<uInt>(room < kMostPerCall ? room : kMostPerCall);
      result = deflate(stream, thisFlush);
      written = static_cast<std::size_t>(stream->next_out - out);
    } while (result == Z_OK && written < capacity &&
             (stream->avail_in != 0 || (thisFlush != Z_NO_FLUSH && stream->avail_out == 0)));
    if (left == 0) return written;
  }
}

std::size_t Deflater::piece(const std::uint8_t* dictionary, std::size_t dictionaryCount, const std::uint8_t* in,
                            std::size_t count, bool last, std::uint8_t* out) {
  deflateReset(stream_);
  if (dictionaryCount > 0) deflateSetDictionary(stream_, dictionary, static_cast<uInt>(dictionaryCount));
  return run(in, count, last ? Z_FINISH : Z_SYNC_FLUSH, out);
}

std::vector<std::uint8_t> zlibHeader(DeflateSettings settings) {
  // As zlib's deflate writes it: the method and window, then the level's
  // two bits and a check that makes the pair a multiple of 31.
  const unsigned method = (kWindowBits - 8) << 4 | Z_DEFLATED;
  unsigned levelBits = 3;
  if (settings.strategy >= Z_HUFFMAN_ONLY || settings.level < 2) {
    levelBits = 0;
  } else if (settings.level < 6) {
    levelBits = 1;
  } else if (settings.level == 6 || settings.level == Z_DEFAULT_COMPRESSION) {
    levelBits = 2;
  }
  unsigned header = (method << 8) | (levelBits << 6);
  header += 31 - header % 31;
  return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

std::uint32_t adler32Of(const std::uint8_t* bytes, std::size_t count) {
  uLong adler = adler32(0, nullptr, 0);
  while (count > 0) {
    const std::size_t step = count < kMostPerCall ? count : kMostPerCall;
    adler = adler32(adler, bytes, static_cast<uInt>(step));
    bytes += step;
    count -= step;
  }
  return static_cast<std::uint32_t>(adler);
}

std::uint32_t adler32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t secondCount) {
  // adler32_combine takes the length modulo 65521 into account: z_off_t is
  // wide enough for any piece here.
  return static_cast<std::uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondCount)));
}

}  // namespace tint
