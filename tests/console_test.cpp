// Standard error as people read it (console.h): on POSIX systems, where a
// terminal is one.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "terminal.h"

namespace {

using testing_support::PseudoTerminal;

// Runs body in a child with `fd` as its standard error; its exit status.
int withStandardError(int fd, const std::function<int()>& body) {
  const pid_t pid = fork();
  // The child leaves by _exit, so it neither flushes buffers copied from the parent nor runs the
  // parent's exit handlers. Status 100 marks a failed dup2, apart from the 0 and 1 that the bodies
  // here return.
  if (pid == 0) _exit(dup2(fd, 2) == 2 ? body() : 100);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; 101 stands for it, so a crash cannot pass for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(StandardErrorIsTerminal, OnlyOnATerminal) {
  PseudoTerminal terminal;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int file = open("/dev/null", O_WRONLY);
  const struct {
    const char* what;
    int fd;
    bool terminal;
  } cases[] = {{"a terminal", terminal.terminal(), true}, {"a pipe", ends[1], false}, {"a file", file, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The child turns its answer into a status: 0 when it agrees with the table, whether the
    // expected answer is true or false.
    EXPECT_EQ(withStandardError(c.fd, [&] { return tint::standardErrorIsTerminal() == c.terminal ? 0 : 1; }), 0);
  }
  close(ends[0]);
  close(ends[1]);
  close(file);
}

TEST(WriteTextLine, WritesTheBytesAsTheyAreAndEndsTheLine) {
  const std::string text = "tintfit: \xE5\x85\xA5.bmp: the object image (3 \xC3\x97 4) is smaller";
  for (const bool onTerminal : {false, true}) {
    SCOPED_TRACE(onTerminal ? "a terminal" : "a pipe");
    PseudoTerminal terminal;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(withStandardError(onTerminal ? terminal.terminal() : ends[1],
                                [&] {
                                  // The empty third piece must add nothing to the line, neither a
                                  // byte nor a separator.
                                  tint::writeTextLine({"tintfit: \xE5\x85\xA5.bmp", ": ", "",
                                                       "the object image (3 \xC3\x97 4) is smaller"});
                                  return 0;
                                }),
              0);
    // The parent's write end has to go before the reading: while it is open, read would wait for
    // more instead of returning 0 at the end.
    close(ends[1]);
    std::string got;
    if (onTerminal) {
      got = terminal.written();
    } else {
      char chunk[256];
      for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    EXPECT_EQ(got, text + "\n");
  }
}

}  // namespace
