// The standard streams held open from the start: a closed one takes no
// file's place, and fails every use as a closed one does.
#include "frame/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

// Runs body in a child with the given standard descriptors closed; its exit
// status (0 for success, else the number of the check that failed).
int withClosed(std::initializer_list<int> closed, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int fd : closed) close(fd);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(StandardStreams, AClosedOneIsHeldSoTheNextFileTakesAnotherNumber) {
  for (const std::initializer_list<int> closed : {std::initializer_list<int>{0}, {1}, {2}, {0, 1, 2}, {1, 2}}) {
    const int result = withClosed(closed, [&] {
      if (!tint::holdStandardStreams()) return 1;
      const int next = open("/dev/null", O_RDONLY);
      if (next <= 2) return 2;
      for (const int fd : closed) {
        // The stream fails as a closed one would ...
        char c = 'x';
        if (write(fd, &c, 1) != -1 || read(fd, &c, 1) != -1) return 10 + fd;
        // ... and a name that reopens it reaches no file either: it is a
        // folder, not to be written, nor read as a file.
        const std::string name = "/dev/fd/" + std::to_string(fd);
        if (open(name.c_str(), O_WRONLY | O_CREAT, 0666) != -1) return 20 + fd;
        const int reopened = open(name.c_str(), O_RDONLY);
        if (reopened >= 0 && read(reopened, &c, 1) != -1) return 30 + fd;
      }
      return 0;
    });
    EXPECT_EQ(result, 0) << "the check that failed, as numbered";
  }
}

TEST(StandardStreams, OpenOnesAreLeftAsTheyAre) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int result = withClosed({}, [&] {
    if (dup2(ends[1], 1) != 1) return 1;
    if (!tint::holdStandardStreams()) return 2;
    return write(1, "kept", 4) == 4 ? 0 : 3;
  });
  close(ends[1]);
  EXPECT_EQ(result, 0);
  char got[4] = {};
  ASSERT_EQ(read(ends[0], got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "kept");
  close(ends[0]);
}

}  // namespace
