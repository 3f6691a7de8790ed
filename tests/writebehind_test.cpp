#include "platform/writebehind.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

using namespace testing_support;
using tint::WriteBehind;

TEST(WriteBehind, FlushesAGrowingFileAndReportsSuccess) {
  ScratchDir dir;
  const int fd = open(dir.file("f.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(1 << 18, 'x');
  {
    WriteBehind writeBehind(fd);
    std::uint64_t total = 0;
    for (int k = 0; k < 40; ++k) {
      ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
      total += block.size();
      writeBehind.wrote(total);
    }
    EXPECT_TRUE(writeBehind.finish());
    EXPECT_TRUE(writeBehind.finish());  // a second finish is harmless
  }
  close(fd);
  EXPECT_EQ(readFile(dir.file("f.bin")).size(), 40 * block.size());
}

#if defined(__linux__)
// A pipe cannot be flushed (EINVAL), as a failing device cannot: so whether a
// flush was asked for, and whether its failure reaches finish(), shows.
TEST(WriteBehind, FlushesFromTheFirstQuarterMegabyteAndReportsAFailedFlush) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const struct {
    std::uint64_t total;
    bool flushed;
  } cases[] = {{1000, false}, {(256 << 10) - 1, false}, {256 << 10, true}, {std::uint64_t{40} << 20, true}};
  for (const auto& c : cases) {
    WriteBehind writeBehind(ends[1]);
    writeBehind.wrote(c.total);
    // finish() carries out what was asked before it, however soon it follows.
    EXPECT_EQ(writeBehind.finish(), !c.flushed) << c.total << " bytes";
  }
  {
    WriteBehind writeBehind(ends[1]);  // abandoned: its flushes need not be carried out
    writeBehind.wrote(std::uint64_t{1} << 30);
  }
  close(ends[0]);
  close(ends[1]);
}
#endif

}  // namespace
