// What a program changes of its process as a whole (process.h), each case
// in a child process of its own, so that the test process keeps its own
// settings.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/output.h"
#include "support.h"

namespace {

using namespace testing_support;

// Runs body in a child with the given standard descriptors closed; its exit
// status (0 for success, else the number of the check that failed), or 100
// + the signal that ended it.
int inChild(std::initializer_list<int> closed, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int fd : closed) close(fd);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int inChild(const std::function<int()>& body) { return inChild({}, body); }

// ---- the standard streams ------------------------------------------------------

TEST(HoldStandardStreams, AClosedOneIsHeldSoTheNextFileTakesAnotherNumber) {
  for (const std::initializer_list<int> closed : {std::initializer_list<int>{0}, {1}, {2}, {0, 1, 2}, {1, 2}}) {
    const int result = inChild(closed, [&] {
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

TEST(HoldStandardStreams, OpenOnesAreLeftAsTheyAre) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int result = inChild([&] {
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

// ---- the clean-up of temporaries ---------------------------------------------------
// (What it does for an OutputFile's temporaries is output_test's.)

// True when the signal has the clean-up's handler.
bool cleanedUp(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0;
}

extern "C" void ownHandler(int) {}

TEST(RemoveTemporariesOnEnd, NothingOfTheProcessChangesUntilAProgramAsksForIt) {
  ScratchDir dir;
  EXPECT_EQ(inChild([&] {
              tint::OutputFile out(dir.file("t.bin"));
              out.write("x", 1);
              if (cleanedUp(SIGTERM) || cleanedUp(SIGINT) || cleanedUp(SIGPIPE)) return 1;
              // So a broken pipe still ends the process, as by default.
              int ends[2];
              if (pipe(ends) != 0) return 2;
              close(ends[0]);
              (void)!write(ends[1], "x", 1);
              return 3;
            }),
            100 + SIGPIPE);
}

TEST(RemoveTemporariesOnEnd, TakesEveryEndingSignalButThoseIgnoredOrHandledAlready) {
  EXPECT_EQ(inChild([] {
              std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
              std::signal(SIGUSR1, ownHandler);
              tint::removeTemporariesOnEnd();
              tint::removeTemporariesOnEnd();  // a second call changes nothing
              for (const int sig : {SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR2, SIGALRM, SIGRTMIN, SIGRTMAX}) {
                if (!cleanedUp(sig)) return 1;
              }
              struct sigaction now {};
              if (sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) return 2;
              if (sigaction(SIGUSR1, nullptr, &now) != 0 || now.sa_handler != ownHandler) return 3;
              // A signal that does not end the process stays as it was.
              if (sigaction(SIGCHLD, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || cleanedUp(SIGCHLD)) return 4;
              return 0;
            }),
            0);
}

TEST(RemoveTemporariesOnEnd, ABrokenPipeOfItsOwnWriteIsAFailedWriteButOneSentStillEndsIt) {
  EXPECT_EQ(inChild([] {
              tint::removeTemporariesOnEnd();
              int ends[2];
              if (pipe(ends) != 0) return 1;
              close(ends[0]);
              if (write(ends[1], "x", 1) != -1 || errno != EPIPE) return 2;
              return 0;
            }),
            0);
  EXPECT_EQ(inChild([] {
              tint::removeTemporariesOnEnd();
              const pid_t self = getpid();
              // Sent as by another process: from a child of this one.
              const pid_t sender = fork();
              if (sender == 0) {
                kill(self, SIGPIPE);
                _exit(0);
              }
              for (;;) pause();
              return 1;
            }),
            100 + SIGPIPE);
}

// ---- a broken pipe ------------------------------------------------------------------

TEST(IgnoreBrokenPipe, AWriteIntoAPipeWithoutReaderFailsAndTheProcessGoesOn) {
  EXPECT_EQ(inChild([] {
              tint::ignoreBrokenPipe();
              int ends[2];
              if (pipe(ends) != 0) return 1;
              close(ends[0]);
              if (write(ends[1], "x", 1) != -1 || errno != EPIPE) return 2;
              kill(getpid(), SIGPIPE);  // from anyone: ignored
              return 0;
            }),
            0);
}

// ---- freed memory ------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define TINT_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TINT_OWN_ALLOCATOR 1
#endif
#endif

TEST(KeepFreedMemory, LargeBlocksComeFromTheHeapAndStayWithTheProcess) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the allocator's settings are glibc's";
#elif defined(TINT_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer brings an allocator of its own";
#else
  constexpr std::size_t kLarge = std::size_t{64} << 20;
  EXPECT_EQ(inChild([] {
              // By default such a block is a mapping of its own, unmapped when freed.
              void* mapped = std::malloc(kLarge);
              if (mapped == nullptr || mallinfo2().hblks == 0) return 1;
              std::free(mapped);
              if (mallinfo2().hblks != 0) return 2;
              tint::keepFreedMemory();
              void* kept = std::malloc(kLarge);
              if (kept == nullptr || mallinfo2().hblks != 0) return 3;  // from the heap
              std::free(kept);
              if (mallinfo2().fordblks < kLarge) return 4;  // and it stays there, free
              return 0;
            }),
            0);
#endif
}

}  // namespace
