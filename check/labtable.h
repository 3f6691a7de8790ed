// The CIELAB values of the colours an image pair uses, each colour converted
// once: a photograph holds far fewer colours than pixels, and the conversion
// costs more than everything else done with a colour.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "check/colour.h"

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

// First the set of colours met (add), then their values (convert, of). The
// set is a bit per possible colour (2 MB), another for the colours met more
// than once (2 MB), and a count of the colours before every 64 of them (1
// MB); the values are kept 24 bytes per colour held, in the order of the
// colours' bits interleaved (red, green, blue, from the highest bit down),
// which puts similar colours near each other: the colours of neighbouring
// pixels are mostly found in the same few cache lines.
//
// The table holds at most as many colours as it is told: where more were
// met (in a picture of random colours, every colour may be), it holds those
// met more than once first, each group in the order of its places, and the
// caller converts the others where it meets them (holds). A colour's value
// is the same either way; the bound is the table's memory.
class LabTable {
 public:
  // An empty set. Throws std::bad_alloc.
  LabTable();

  // Marks a colour as used, and as used again when it was. Any number of
  // threads may add at once.
  void add(PackedColour colour) {
    const std::uint32_t place = interleaved(colour);
    const std::uint64_t bit = std::uint64_t{1} << (place & 63);
    std::atomic<std::uint64_t>& word = used_[place >> 6];
    // Of two threads adding a colour at once, one finds its bit set.
    if ((word.load(std::memory_order_relaxed) & bit) == 0 &&
        (word.fetch_or(bit, std::memory_order_relaxed) & bit) == 0) {
      return;
    }
    std::atomic<std::uint64_t>& again = again_[place >> 6];
    if ((again.load(std::memory_order_relaxed) & bit) == 0) again.fetch_or(bit, std::memory_order_relaxed);
  }

  // Converts the colours added, at most `mostColours` of them (see above),
  // each once and on its own (a colour's value does not depend on the
  // others), the work shared out over the cores. Call once, after the last
  // add() has returned. Throws std::bad_alloc.
  void convert(const ColourSpace& converter, std::size_t mostColours = kAllColours);

  // How many colours it holds.
  std::size_t size() const { return size_; }

  // Whether it holds a colour's value, once converted.
  bool holds(PackedColour colour) const {
    const std::uint32_t place = interleaved(colour);
    return (used_[place >> 6].load(std::memory_order_relaxed) >> (place & 63) & 1) != 0;
  }

  // Every colour there is.
  static constexpr std::size_t kAllColours = std::size_t{1} << 24;

  // The CIELAB value of a colour it holds.
  const Lab& of(PackedColour colour) const {
    const std::uint32_t place = interleaved(colour);
    const std::size_t w = place >> 6;
    const std::uint64_t below = (std::uint64_t{1} << (place & 63)) - 1;
    return labs_[before_[w] + bitCount(used_[w].load(std::memory_order_relaxed) & below)];
  }

 private:
  static constexpr std::size_t kWords = (std::size_t{1} << 24) / 64;

  // The bits set in v, counted in a few operations: the build is for every
  // x86-64 processor, and the first ones have no instruction for it (the
  // compiler's builtin then calls a library function).
  static std::size_t bitCount(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((v * 0x0101010101010101ull) >> 56);
  }

  static std::uint32_t interleaved(PackedColour colour) {
    const auto& spread = kSpreadBits.of;
    return (spread[colour >> 16] << 2) | (spread[(colour >> 8) & 0xFF] << 1) | spread[colour & 0xFF];
  }
  // The colour at a place: interleaved's inverse.
  static PackedColour colourAt(std::uint32_t place);

  // Keeps the first `most` colours of the words' bits in `keep` and clears
  // the others from used_; returns how many it kept.
  std::size_t keepFirst(const std::atomic<std::uint64_t>* keep, std::size_t most, bool inverse);

  std::unique_ptr<std::atomic<std::uint64_t>[]> used_;   // bit p of the whole: the colour at place p was added (held)
  std::unique_ptr<std::atomic<std::uint64_t>[]> again_;  // bit p: the colour at place p was added more than once
  std::vector<std::uint32_t> before_;                    // [w]: colours added in words 0 .. w − 1
  std::unique_ptr<Lab[]> labs_;                          // the colours' values in the order of their places
  std::size_t size_ = 0;
};

}  // namespace tint
