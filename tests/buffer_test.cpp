#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using tint::WorkBuffer;

// Fills every byte and reads it back: a buffer shorter than it claims, or one
// whose large mapping was trimmed wrongly, faults or reads back other bytes.
void expectWholeAndWritable(const WorkBuffer& b, std::size_t size) {
  ASSERT_EQ(b.size(), size);
  if (size == 0) return;
  ASSERT_NE(b.data(), nullptr);
  for (std::size_t i = 0; i < size; ++i) b.data()[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < size; ++i) wrong += b.data()[i] != static_cast<std::uint8_t>(i * 7 + i / 251);
  EXPECT_EQ(wrong, 0u);
}

TEST(WorkBuffer, HoldsExactlyItsSizeSmallOrMappedInLargePages) {
  // Below a megabyte, at it, a whole number of large pages and just past one.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20,
                                 std::size_t{4} << 20, (std::size_t{2} << 20) + 1}) {
    SCOPED_TRACE(size);
    const WorkBuffer b(size);
    expectWholeAndWritable(b, size);
#if defined(__linux__)
    // Where it is mapped, on a large page's boundary, or it could get none.
    if (size >= (std::size_t{1} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % (std::size_t{2} << 20), 0u);
    }
#endif
  }
}

TEST(WorkBuffer, AMoveHandsTheMemoryOverAndLeavesTheSourceEmpty) {
  for (const std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    WorkBuffer a(size);
    std::uint8_t* memory = a.data();
    WorkBuffer b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.data(), memory);
    WorkBuffer c(10);
    c = std::move(b);  // c's own memory is given back
    EXPECT_EQ(c.data(), memory);
    EXPECT_EQ(b.data(), nullptr);
    expectWholeAndWritable(c, size);
  }
}

}  // namespace
