// A TIFF strip's compression (image/tiff_strip.h): whole zlib streams that
// zlib reads back to the input, within the bound, the same bytes from any
// compressor of a level however it was used before, made again at the finer
// level when they come out below a tenth of the input.
#include "image/tiff_strip.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs, repeats from far back (beyond a 32 KiB window too) and noise, which
// takes every kind of block: stored, fixed and dynamic Huffman codes.
Bytes mixed(std::size_t count) {
  Bytes in(count);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const std::size_t part = (i / 5000) % 4;
    in[i] = part == 0                 ? static_cast<std::uint8_t>(i / 300)
            : part == 1 && i >= 40000 ? in[i - 40000]
            : part == 2 && i >= 20000 ? in[i - 20000]
                                      : static_cast<std::uint8_t>(state >> 24);
  }
  return in;
}

Bytes noise(std::size_t count) {
  Bytes in(count);
  std::uint32_t state = 99;
  for (auto& b : in) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return in;
}

Bytes compressed(tint::StripCompressor& compressor, const Bytes& in) {
  Bytes out(compressor.bound(in.size()));
  const std::size_t written = compressor.compress(in.data(), in.size(), out.data());
  EXPECT_GT(written, 0u);
  EXPECT_LE(written, out.size());
  out.resize(written);
  return out;
}

// What zlib reads from a stream that should hold `count` bytes: uncompress
// checks the header and the Adler-32 too, and fails on a stream that holds
// more.
Bytes inflated(const Bytes& stream, std::size_t count) {
  Bytes back(count + 1);
  uLongf size = static_cast<uLongf>(back.size());
  EXPECT_EQ(uncompress(back.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  back.resize(size);
  return back;
}

TEST(StripCompressor, ZlibReadsBackEveryInputAtEveryKindOfLevel) {
  const struct {
    const char* name;
    Bytes bytes;
    bool compresses;  // to less than 3/4, at any level but 0
  } inputs[] = {
      {"nothing", {}, false},         {"one byte", {7}, false},        {"a run", Bytes(1 << 20, 0), true},
      {"mixed", mixed(300000), true}, {"noise", noise(300000), false},  // larger compressed than in: the bound must
                                                                        // hold it
  };
  for (const int level : {0, 1, 6, 9, 12}) {
    tint::StripCompressor compressor(level);
    for (const auto& input : inputs) {
      SCOPED_TRACE(std::string(input.name) + " at level " + std::to_string(level));
      const Bytes stream = compressed(compressor, input.bytes);
      EXPECT_TRUE(inflated(stream, input.bytes.size()) == input.bytes);
      if (level > 0 && input.compresses) {
        EXPECT_LT(stream.size(), input.bytes.size() * 3 / 4);
      }
    }
  }
}

TEST(StripCompressor, TheSameBytesFromAnyCompressorOfALevel) {
  const Bytes first = mixed(200000), second = noise(70000);
  for (const int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    tint::StripCompressor used(level);
    const Bytes fresh = compressed(used, first);
    // A compressor keeps nothing of one stream into the next.
    compressed(used, second);
    EXPECT_TRUE(compressed(used, first) == fresh);
    tint::StripCompressor other(level);
    EXPECT_TRUE(compressed(other, first) == fresh);
  }
}

// libdeflate's own stream of `in` at `level`.
Bytes libdeflates(const Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_zlib_compress_bound(c, in.size()));
  out.resize(libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

TEST(StripCompressor, TheFinerLevelTakesWhatComesOutBelowATenth) {
  // A gradient of short runs: well below a tenth, and other bytes at the
  // two levels.
  Bytes drawn(200000);
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<std::uint8_t>((i / 7) % 13 + (i / 9000));
  const Bytes photo = mixed(200000);
  ASSERT_LT(libdeflates(drawn, 6).size(), drawn.size() / 10);
  ASSERT_FALSE(libdeflates(drawn, 6) == libdeflates(drawn, 7));
  ASSERT_GT(libdeflates(photo, 6).size(), photo.size() / 10);
  tint::StripCompressor compressor(6, 7);
  const Bytes finer = compressed(compressor, drawn);
  EXPECT_TRUE(finer == libdeflates(drawn, 7));
  EXPECT_TRUE(inflated(finer, drawn.size()) == drawn);
  EXPECT_TRUE(compressed(compressor, photo) == libdeflates(photo, 6));
  // Without a finer level, the level's own.
  tint::StripCompressor plain(6);
  EXPECT_TRUE(compressed(plain, drawn) == libdeflates(drawn, 6));
}

TEST(StripCompressor, RefusesALevelItDoesNotHave) {
  for (const int level : {-1, 13}) {
    EXPECT_THROW(tint::StripCompressor{level}, std::invalid_argument) << level;
    EXPECT_THROW(tint::StripCompressor(6, level), std::invalid_argument) << level;
  }
}

}  // namespace
