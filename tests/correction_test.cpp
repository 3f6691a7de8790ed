#include "model/correction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fixtures.h"

namespace {

// The tables give what the model term by term gives, to the bit, for every
// colour and every table of the arithmetic's corners.
TEST(ByteCorrection, GivesTheTermByTermBitsForEveryColour) {
  for (const auto& [name, table] : testing_support::cornerTables()) {
    SCOPED_TRACE(name);
    const tint::ByteCorrection fast(table);
    int mismatches = 0;
    for (int r = 0; r < 256; ++r) {
      for (int g = 0; g < 256; ++g) {
        for (int b = 0; b < 256; ++b) {
          double want[3], got[3];
          tint::correctPixel(table, r, g, b, want);
          fast.correct(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), got);
          if (std::memcmp(want, got, sizeof want) != 0 && ++mismatches <= 3) {
            ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": " << got[0] << " " << got[1] << " " << got[2]
                          << " against " << want[0] << " " << want[1] << " " << want[2];
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
