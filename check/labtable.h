// The CIELAB values of the colours an image pair uses, each colour converted
// once: a photograph holds far fewer colours than pixels, and the conversion
// costs more than everything else done with a colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "check/colour.h"
#include "platform/buffer.h"
#include "platform/prefetch.h"

namespace tint {

// A colour of three byte samples as one number, 0xRRGGBB: the key of the
// comparison's tables.
using PackedColour = std::uint32_t;

inline PackedColour packColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return (PackedColour{red} << 16) | (PackedColour{green} << 8) | blue;
}

// A byte's bits spread out to every third place: bit k to bit 3k.
struct SpreadBits {
  std::uint32_t of[256];
  constexpr SpreadBits() : of() {
    for (std::uint32_t v = 0; v < 256; ++v) {
      for (std::uint32_t k = 0; k < 8; ++k) of[v] |= ((v >> k) & 1u) << (3 * k);
    }
  }
};
inline constexpr SpreadBits kSpreadBits{};

// A colour's place in the tables below: its bits interleaved (red, green,
// blue, from the highest bit down), which puts similar colours near each
// other, so the colours of neighbouring pixels mostly fall in the same few
// cache lines.
inline std::uint32_t colourPlace(PackedColour colour) {
  const auto& spread = kSpreadBits.of;
  return (spread[colour >> 16] << 2) | (spread[(colour >> 8) & 0xFF] << 1) | spread[colour & 0xFF];
}

// The colours one thread has met: a bit per possible colour for "met" and
// another for "met more than once", side by side (4 MB), so that marking a
// colour reads and writes one cache line. Each thread marks its own without
// atomic operations: a locked operation waits for every memory access
// before it, and in a picture of random colours nearly every mark misses the
// cache; unlocked, the processor overlaps the misses.
class ColourMarks {
 public:
  // Nothing marked. Throws std::bad_alloc.
  ColourMarks();

  void add(PackedColour colour) {
    const std::uint32_t place = colourPlace(colour);
    std::uint64_t* const pair = words() + 2 * (place >> 6);
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    pair[1] |= pair[0] & bit;
    pair[0] |= bit;
  }

 private:
  friend class LabTable;
  std::uint64_t* words() const { return reinterpret_cast<std::uint64_t*>(memory_.data()); }

  WorkBuffer memory_;  // words: [2w] met, [2w + 1] met again, for places 64w .. 64w + 63
};

// The CIELAB values of the colours the threads met, each converted once
// (the work shared out over the cores), kept 24 bytes a colour in the order
// of their places, and found by a bit per possible colour with a count of
// those before every 64 of them (4 MB).
//
// The table holds at most as many colours as it is told: where more were
// met (in a picture of random colours, every colour may be), it holds those
// met more than once first (by any one thread or by two), each group in the
// order of its places, and the caller converts the others where it meets
// them (find gives null). A colour's value is the same either way; the
// bound is the table's memory.
class LabTable {
 public:
  // Every colour there is.
  static constexpr std::size_t kAllColours = std::size_t{1} << 24;

  // The colours of `marks`, at most `mostColours` of them (see above),
  // converted by `converter`. The marks are used up: their memory is let
  // go before the values are made. Throws std::bad_alloc.
  LabTable(std::vector<ColourMarks>&& marks, const ColourSpace& converter, std::size_t mostColours = kAllColours);

  // How many colours it holds.
  std::size_t size() const { return size_; }

  // The CIELAB value of a colour, or null when it does not hold it.
  const Lab* find(PackedColour colour) const {
    const std::uint32_t place = colourPlace(colour);
    const Word& word = words_[place >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    if ((word.held & bit) == 0) return nullptr;
    return &labs_[word.before + bitCount(word.held & (bit - 1))];
  }

  // Asks for the cache line find(colour) reads first.
  void prefetchFor(PackedColour colour) const { prefetch(&words_[colourPlace(colour) >> 6]); }

 private:
  static constexpr std::size_t kWords = kAllColours / 64;

  // Places 64w .. 64w + 63: which of them it holds, and how many colours it
  // holds before them. Side by side, so that one cache line says both.
  struct Word {
    std::uint64_t held;
    std::uint32_t before;
  };

  // The bits set in v, counted in a few operations: the build is for every
  // x86-64 processor, and the first ones have no instruction for it (the
  // compiler's builtin then calls a library function).
  static std::size_t bitCount(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((v * 0x0101010101010101ull) >> 56);
  }

  // The colour at a place: colourPlace's inverse.
  static PackedColour colourAt(std::uint32_t place);

  // Joins the threads' marks into held (met by any) and again (met more
  // than once, by one thread or by two), then keeps `most` of them.
  void join(std::vector<ColourMarks>& marks, std::size_t most);

  void convert(const ColourSpace& converter);

  WorkBuffer wordMemory_;
  Word* words_ = nullptr;  // in wordMemory_
  WorkBuffer labMemory_;
  Lab* labs_ = nullptr;  // in labMemory_: the colours' values in the order of their places
  std::size_t size_ = 0;
};

}  // namespace tint
