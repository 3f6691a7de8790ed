#include "imageio/flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

using namespace testing_support;
using tint::BackgroundFlusher;

TEST(BackgroundFlusher, FlushesAFileAsOftenAsAskedAndReportsSuccess) {
  ScratchDir dir;
  const int fd = open(dir.file("f.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    BackgroundFlusher flusher(fd);
    const std::string block(1 << 16, 'x');
    for (int k = 0; k < 20; ++k) {
      ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
      flusher.request();
    }
    EXPECT_TRUE(flusher.stop());
    EXPECT_TRUE(flusher.stop());  // a second stop is harmless
  }
  close(fd);
  EXPECT_EQ(readFile(dir.file("f.bin")).size(), 20u << 16);
}

TEST(BackgroundFlusher, AFailedFlushIsReportedByStop) {
  // A pipe cannot be flushed (EINVAL), as a failing device cannot. stop()
  // carries out the requests made before it, so the failure is met before
  // the thread ends, however soon stop() follows.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  for (const int requests : {1, 5}) {
    BackgroundFlusher flusher(ends[1]);
    for (int k = 0; k < requests; ++k) flusher.request();
    EXPECT_FALSE(flusher.stop()) << requests << " requests";
  }
  {
    BackgroundFlusher flusher(ends[1]);  // abandoned: its requests need not be carried out
    flusher.request();
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
