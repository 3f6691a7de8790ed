// Deflate in pieces (image/deflate.h): pieces compressed apart, each with
// the input before it as its dictionary, join into the zlib stream of the
// whole, behind the header zlib itself writes.
#include "image/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tint::DeflateSettings;

// Input that compresses somewhat: runs, repeats from far back, and noise.
std::vector<std::uint8_t> someInput(std::size_t count) {
  std::vector<std::uint8_t> in(count);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t part = (i / 5000) % 3;
    in[i] = part == 0                 ? static_cast<std::uint8_t>(i / 300)
            : part == 1 && i >= 20000 ? in[i - 20000]
                                      : static_cast<std::uint8_t>(state >> 24);
  }
  return in;
}

const DeflateSettings kSettings[] = {{6, Z_FILTERED}, {1, Z_RLE}, {9, Z_DEFAULT_STRATEGY}, {0, Z_DEFAULT_STRATEGY}};

TEST(Deflate, PiecesWithTheirDictionariesJoinIntoOneStreamOfTheWhole) {
  const std::vector<std::uint8_t> in = someInput(300000);
  // Pieces of every kind: one byte, shorter and longer than the window.
  const std::size_t cuts[] = {0, 1, 1000, 41000, 41001, 150000, 300000};
  for (const DeflateSettings& settings : kSettings) {
    SCOPED_TRACE(settings.level);
    tint::Deflater deflater(settings);
    std::vector<std::uint8_t> stream = tint::zlibHeader(settings);
    std::uint32_t adler = 1;
    for (std::size_t k = 0; k + 1 < std::size(cuts); ++k) {
      const std::size_t first = cuts[k], count = cuts[k + 1] - cuts[k];
      const std::size_t dictionary = std::min(first, tint::kDeflateWindow);
      std::vector<std::uint8_t> out(deflater.bound(count));
      const std::size_t written = deflater.piece(in.data() + first - dictionary, dictionary, in.data() + first, count,
                                                 k + 2 == std::size(cuts), out.data());
      ASSERT_LE(written, out.size());
      stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
      adler = tint::adler32Joined(adler, tint::adler32Of(in.data() + first, count), count);
    }
    EXPECT_EQ(adler, tint::adler32Of(in.data(), in.size()));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    std::vector<std::uint8_t> back(in.size() + 1);
    uLongf size = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    back.resize(size);
    EXPECT_TRUE(back == in);
  }
}

TEST(Deflate, TheHeaderIsZlibsOwn) {
  const std::vector<std::uint8_t> in = someInput(1000);
  for (const DeflateSettings& settings : kSettings) {
    SCOPED_TRACE(settings.level);
    // zlib's stream of the same settings, in one call.
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, settings.level, Z_DEFLATED, 15, 8, settings.strategy), Z_OK);
    std::vector<std::uint8_t> zlibs(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = zlibs.data();
    z.avail_out = static_cast<uInt>(zlibs.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    deflateEnd(&z);
    EXPECT_EQ(tint::zlibHeader(settings), std::vector<std::uint8_t>(zlibs.begin(), zlibs.begin() + 2));
  }
}

}  // namespace
