// The ceiling on memory held whole (platform/memorylimit.h): the sizes
// TINT_MEMORY_LIMIT takes, sizes for people, the refusal and its sentence.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "environment.h"
#include "platform/memorylimit.h"
#include "refusal/refusal.h"
#include "support.h"

namespace {

using testing_support::ScopedMemoryLimit;

TEST(MemoryLimit, SizesAreWholeNumbersWithBinaryMultiples) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"0", 0},
      {"1500000000", 1500000000},
      {"512K", 512ull << 10},
      {"512k", 512ull << 10},
      {"64M", 64ull << 20},
      {"64MB", 64ull << 20},
      {"64 MiB", 64ull << 20},
      {" 2G ", 2ull << 30},
      {"2gib", 2ull << 30},
      {"1T", 1ull << 40},
      {"16777215T", 16777215ull << 40},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // past 2^64 - 1
      {"16777216T", std::nullopt},             // the same, by its multiple
      {"", std::nullopt},
      {"G", std::nullopt},
      {"-1", std::nullopt},
      {"1.5G", std::nullopt},
      {"2X", std::nullopt},
      {"2GB extra", std::nullopt},
      {"2 G B", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tint::parseMemorySize(c.text), c.bytes);
  }
}

TEST(MemoryLimit, SizesForPeople) {
  EXPECT_EQ(tint::memorySizeText(1), "1 byte");
  EXPECT_EQ(tint::memorySizeText(1023), "1023 bytes");
  EXPECT_EQ(tint::memorySizeText(1024), "1 KiB");
  EXPECT_EQ(tint::memorySizeText(1536), "1.5 KiB");
  EXPECT_EQ(tint::memorySizeText(768000000), "732.4 MiB");
  EXPECT_EQ(tint::memorySizeText((1ull << 30) - 1), "1 GiB");  // 1023.99... MiB, not "1024 MiB"
  EXPECT_EQ(tint::memorySizeText(tint::kDefaultMemoryLimit), "2 GiB");
  EXPECT_EQ(tint::memorySizeText(3200000000), "3 GiB");
}

// The default is 2 GiB; up to the limit is allowed, one byte more refused
// with a sentence that says what needs how much, and the limit's name.
TEST(MemoryLimit, MoreThanTheLimitIsRefusedWithTheReason) {
  EXPECT_EQ(tint::memoryLimit(), tint::kDefaultMemoryLimit);
  EXPECT_EQ(tint::kDefaultMemoryLimit, 2ull << 30);
  const ScopedMemoryLimit limit(1ull << 20);
  EXPECT_NO_THROW(tint::checkMemoryLimit(1ull << 20, "a test", "to pass"));
  try {
    tint::checkMemoryLimit((1ull << 20) + 1, "a progressive JPEG of 16000 \xC3\x97 16000", "to decode");
    ADD_FAILURE() << "not refused";
  } catch (const tint::Refused& refused) {
    EXPECT_EQ(refused.reason(), tint::Refusal::MemoryLimit);
    EXPECT_STREQ(refused.what(),
                 "a progressive JPEG of 16000 \xC3\x97 16000 needs 1 MiB to decode, more than the limit of 1 MiB "
                 "(TINT_MEMORY_LIMIT)");
  }
}

}  // namespace
