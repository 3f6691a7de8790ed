// The table of the colours of a pair of 8-bit images (check/labtable.h).
#include "check/labtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <random>
#include <thread>
#include <vector>

#include "check_fixtures.h"

namespace {

using testing_support::colours;
using tint::Lab;

// The table's places interleave the colours' bits and its values are found
// by counting the colours before them: every colour added, wherever it lies,
// must come back with its own conversion, and the table must hold each once.
TEST(LabTable, EachColourAddedHasItsOwnConversion) {
  std::vector<tint::PackedColour> added;
  for (std::uint32_t v = 0; v < 256; ++v) added.push_back(v * 0x010101u);  // every grey, black and white among them
  for (const tint::PackedColour c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0x000001u, 0xFFFFFEu, 0x800000u, 0x7FFFFFu}) {
    added.push_back(c);
  }
  std::mt19937 random(24);
  for (int i = 0; i < 60000; ++i) added.push_back(random() & 0xFFFFFFu);
  for (int i = 0; i < 20000; ++i) added.push_back(added[random() % added.size()]);  // some again

  tint::LabTable table;
  // Added from two threads at once, as the comparison's runs add them.
  const std::size_t half = added.size() / 2;
  std::thread other([&] {
    for (std::size_t i = half; i < added.size(); ++i) table.add(added[i]);
  });
  for (std::size_t i = 0; i < half; ++i) table.add(added[i]);
  other.join();
  table.convert(colours());

  std::vector<tint::PackedColour> distinct = added;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(table.size(), distinct.size());
  for (const tint::PackedColour c : distinct) {
    const Lab want = colours().convert(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c));
    const Lab& got = table.of(c);
    ASSERT_EQ(got.L, want.L) << std::hex << c;
    ASSERT_EQ(got.a, want.a) << std::hex << c;
    ASSERT_EQ(got.b, want.b) << std::hex << c;
  }

  tint::LabTable empty;
  empty.convert(colours());
  EXPECT_EQ(empty.size(), 0u);
}

// Bounded, the table holds that many colours, those added more than once
// first, each with its own conversion; the others it says it does not hold.
TEST(LabTable, HoldsAtMostTheColoursAskedTheRepeatedOnesFirst) {
  std::vector<tint::PackedColour> once, twice;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    // Distinct colours scattered over the table's places.
    (i % 3 == 0 ? twice : once).push_back(((i * 2654435761u) & 0xFFFFFu) << 4 | (i % 3 == 0 ? 1u : 2u));
  }
  const auto addAll = [&](tint::LabTable& table) {
    for (const tint::PackedColour c : once) table.add(c);
    for (const tint::PackedColour c : twice) table.add(c);
    for (const tint::PackedColour c : twice) table.add(c);
  };
  const auto check = [](const tint::LabTable& table, tint::PackedColour c) {
    const Lab want = colours().convert(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c));
    EXPECT_TRUE(table.of(c).L == want.L && table.of(c).a == want.a && table.of(c).b == want.b) << std::hex << c;
  };
  for (const std::size_t most : {std::size_t{700}, std::size_t{1500}}) {
    SCOPED_TRACE(most);
    tint::LabTable table;
    addAll(table);
    table.convert(colours(), most);
    EXPECT_EQ(table.size(), most);
    std::size_t held = 0, heldTwice = 0;
    for (const tint::PackedColour c : twice) {
      if (!table.holds(c)) continue;
      ++heldTwice;
      check(table, c);
    }
    for (const tint::PackedColour c : once) {
      if (!table.holds(c)) continue;
      ++held;
      check(table, c);
    }
    EXPECT_EQ(heldTwice, std::min(most, twice.size()));
    EXPECT_EQ(held + heldTwice, most);
  }
}

}  // namespace
