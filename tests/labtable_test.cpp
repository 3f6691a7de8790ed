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

  // Marked on two threads at once, each its own marks, as the comparison's
  // runs mark them.
  std::vector<tint::ColourMarks> marks(2);
  const std::size_t half = added.size() / 2;
  std::thread other([&] {
    for (std::size_t i = half; i < added.size(); ++i) marks[1].add(added[i]);
  });
  for (std::size_t i = 0; i < half; ++i) marks[0].add(added[i]);
  other.join();
  const tint::LabTable table(std::move(marks), colours());

  std::vector<tint::PackedColour> distinct = added;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(table.size(), distinct.size());
  for (const tint::PackedColour c : distinct) {
    const Lab want = colours().convert(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c));
    const Lab* got = table.find(c);
    ASSERT_NE(got, nullptr) << std::hex << c;
    ASSERT_EQ(got->L, want.L) << std::hex << c;
    ASSERT_EQ(got->a, want.a) << std::hex << c;
    ASSERT_EQ(got->b, want.b) << std::hex << c;
  }
  // And none it was not given.
  for (int i = 0; i < 20000; ++i) {
    const tint::PackedColour c = random() & 0xFFFFFFu;
    if (!std::binary_search(distinct.begin(), distinct.end(), c)) {
      ASSERT_EQ(table.find(c), nullptr) << std::hex << c;
    }
  }

  const tint::LabTable empty(std::vector<tint::ColourMarks>(1), colours());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.find(0x000000u), nullptr);
}

// Bounded, the table holds that many colours, those met more than once
// first, each with its own conversion; the others it says it does not hold.
// A colour met once on each of two threads is met more than once.
TEST(LabTable, HoldsAtMostTheColoursAskedTheRepeatedOnesFirst) {
  std::vector<tint::PackedColour> once, twice;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    // Distinct colours scattered over the table's places.
    (i % 3 == 0 ? twice : once).push_back(((i * 2654435761u) & 0xFFFFFu) << 4 | (i % 3 == 0 ? 1u : 2u));
  }
  const auto check = [](const tint::LabTable& table, tint::PackedColour c) {
    const Lab want = colours().convert(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c));
    const Lab* got = table.find(c);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->L == want.L && got->a == want.a && got->b == want.b) << std::hex << c;
  };
  for (const bool twiceOnOneThread : {true, false}) {
    for (const std::size_t most : {std::size_t{700}, std::size_t{1500}}) {
      SCOPED_TRACE(most);
      SCOPED_TRACE(twiceOnOneThread);
      // The colours met once are spread over both threads' marks.
      std::vector<tint::ColourMarks> marks(2);
      for (std::size_t i = 0; i < once.size(); ++i) marks[i % 2].add(once[i]);
      for (const tint::PackedColour c : twice) {
        marks[0].add(c);
        marks[twiceOnOneThread ? 0 : 1].add(c);
      }
      const tint::LabTable table(std::move(marks), colours(), most);
      EXPECT_EQ(table.size(), most);
      std::size_t held = 0, heldTwice = 0;
      for (const tint::PackedColour c : twice) {
        if (!table.find(c)) continue;
        ++heldTwice;
        check(table, c);
      }
      for (const tint::PackedColour c : once) {
        if (!table.find(c)) continue;
        ++held;
        check(table, c);
      }
      EXPECT_EQ(heldTwice, std::min(most, twice.size()));
      EXPECT_EQ(held + heldTwice, most);
    }
  }
}

}  // namespace
