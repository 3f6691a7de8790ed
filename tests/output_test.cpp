// OutputFile: the target holds either its old content or all of the new,
// whatever fails and whenever the process is interrupted.
#include "platform/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;
using tint::OutputFile;
using tint::Refusal;
using tint::Refused;

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void writeAndCommit(const std::string& name, const std::string& bytes) {
  OutputFile out(name);
  out.write(bytes.data(), bytes.size());
  out.commit();
}

// Runs body in a child process and returns its wait status.
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(OutputFile, ReplacesTheTargetWholeAndLeavesNothingElse) {
  ScratchDir dir;
  writeFile(dir.file("t.bin"), std::string(100000, 'o'));
  const std::string fresh(300000, 'n');  // larger than the write buffer
  writeAndCommit(dir.file("t.bin"), fresh);
  EXPECT_EQ(readFile(dir.file("t.bin")), fresh);
  writeAndCommit(dir.file("t.bin"), "short");
  EXPECT_EQ(readFile(dir.file("t.bin")), "short");
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.bin"});
}

TEST(OutputFile, UntilCommitTheTargetKeepsItsContentAndAnAbandonedOneLeavesNoTrace) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "existing target" : "absent target");
    ScratchDir dir;
    if (existed) writeFile(dir.file("t.bin"), "old");
    {
      OutputFile out(dir.file("t.bin"));
      out.write("new bytes", 9);
      EXPECT_EQ(entriesOf(dir.path()).size(), existed ? 2u : 1u) << "the temporary stands beside the target";
      if (existed) {
        EXPECT_EQ(readFile(dir.file("t.bin")), "old");
      }
      // Destroyed without commit, as when an exception unwinds past it.
    }
    if (existed) {
      EXPECT_EQ(readFile(dir.file("t.bin")), "old");
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.bin"});
    } else {
      EXPECT_TRUE(entriesOf(dir.path()).empty());
    }
  }
}

TEST(OutputFile, TheTemporaryIsHiddenAndNamesItsTarget) {
  ScratchDir dir;
  OutputFile out(dir.file("photo.bmp"));
  const std::vector<std::string> names = entriesOf(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".photo.bmp.tint-", 0), 0u) << names[0];
}

TEST(OutputFile, AWriteFailureMidwayIsReportedAndChangesNothing) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "existing target" : "absent target");
    ScratchDir dir;
    const std::string old(5000, 'o');
    if (existed) writeFile(dir.file("t.bin"), old);
    // The file-size limit makes a write fail part of the way, as a full disk does.
    const int status = inChild([&] {
      const rlimit limit{20000, 20000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      try {
        writeAndCommit(dir.file("t.bin"), std::string(1 << 20, 'n'));
      } catch (const Refused& r) {
        return r.reason() == Refusal::WriteFailed ? 0 : 3;
      }
      return 4;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (existed) {
      EXPECT_EQ(readFile(dir.file("t.bin")), old);
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.bin"});
    } else {
      EXPECT_TRUE(entriesOf(dir.path()).empty());
    }
  }
}

TEST(OutputFile, AnInterruptingSignalRemovesTheTemporaryAndStillEndsTheProcess) {
  // A large output has its flushing thread running too.
  for (const std::size_t size : {std::size_t{3}, std::size_t{1} << 20}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(sig) + ", " + std::to_string(size) + " bytes written");
      ScratchDir dir;
      writeFile(dir.file("t.bin"), "old");
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        OutputFile out(dir.file("t.bin"));
        out.write(std::string(size, 'n').data(), size);
        if (::write(ready[1], "x", 1) != 1) _exit(2);
        for (;;) pause();
      }
      char c = 0;
      ASSERT_EQ(read(ready[0], &c, 1), 1);
      close(ready[0]);
      close(ready[1]);
      EXPECT_EQ(entriesOf(dir.path()).size(), 2u);
      kill(pid, sig);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(readFile(dir.file("t.bin")), "old");
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.bin"});
    }
  }
}

TEST(OutputFile, ConcurrentWritersLeaveOneOfTheirFilesWhole) {
  ScratchDir dir;
  const std::string target = dir.file("t.bin");
  const std::string a(600000, 'a');
  const std::string b(600000, 'b');
  pid_t writers[2];
  for (int k = 0; k < 2; ++k) {
    writers[k] = fork();
    if (writers[k] == 0) {
      for (int round = 0; round < 25; ++round) writeAndCommit(target, k == 0 ? a : b);
      _exit(0);
    }
  }
  for (const pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string got = readFile(target);
  EXPECT_TRUE(got == a || got == b) << "a file of " << got.size() << " bytes mixing both";
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"t.bin"});
}

TEST(OutputFile, KeepsThePermissionBitsOfTheFileItReplaces) {
  ScratchDir dir;
  writeFile(dir.file("t.bin"), "old");
  ASSERT_EQ(chmod(dir.file("t.bin").c_str(), 0640), 0);
  writeAndCommit(dir.file("t.bin"), "new");
  struct stat st {};
  ASSERT_EQ(stat(dir.file("t.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets what the process's umask allows, as any created file does.
  const mode_t old = umask(027);
  writeAndCommit(dir.file("new.bin"), "x");
  umask(old);
  ASSERT_EQ(stat(dir.file("new.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "sub");
  writeFile(dir.file("sub/real.bin"), "old");
  fs::create_symlink("sub/real.bin", dir.path() / "link.bin");
  fs::create_symlink("link.bin", dir.path() / "link2.bin");  // a chain of two
  writeAndCommit(dir.file("link2.bin"), "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link2.bin"));
  EXPECT_EQ(readFile(dir.file("sub/real.bin")), "new");
  EXPECT_EQ(entriesOf(dir.path() / "sub"), std::vector<std::string>{"real.bin"});

  fs::create_symlink("sub/made.bin", dir.path() / "dangling.bin");
  writeAndCommit(dir.file("dangling.bin"), "made");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.bin"));
  EXPECT_EQ(readFile(dir.file("sub/made.bin")), "made");
}

TEST(OutputFile, AFileWithSeveralNamesIsWrittenInPlaceAndOnlyAtTheFirstByte) {
  ScratchDir dir;
  writeFile(dir.file("a.bin"), "old content");
  fs::create_hard_link(dir.path() / "a.bin", dir.path() / "b.bin");
  OutputFile out(dir.file("a.bin"));
  EXPECT_TRUE(out.writesInto(dir.file("b.bin")));
  EXPECT_FALSE(out.writesInto(dir.file("nothing.bin")));
  // Opened, but still readable as it was: a caller may read it whole first.
  EXPECT_EQ(readFile(dir.file("b.bin")), "old content");
  out.write("new", 3);
  out.commit();
  EXPECT_EQ(readFile(dir.file("a.bin")), "new");
  EXPECT_EQ(readFile(dir.file("b.bin")), "new");
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
}

TEST(OutputFile, AReplacedFileIsNeverWrittenIntoSoReadingItWhileWritingIsSafe) {
  ScratchDir dir;
  writeFile(dir.file("t.bin"), "old");
  OutputFile out(dir.file("t.bin"));
  EXPECT_FALSE(out.writesInto(dir.file("t.bin")));
}

TEST(OutputFile, DevicesAndPipesAreWrittenDirectly) {
  if (fs::exists("/dev/null")) writeAndCommit("/dev/null", "discarded");

  ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string payload(200000, 'p');
  std::string received;
  std::thread reader([&] { received = readFile(fifo); });
  writeAndCommit(fifo, payload);
  reader.join();
  EXPECT_EQ(received, payload);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, AFullDeviceIsReportedAtTheLatestOnCommit) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(refusalOf([] { writeAndCommit("/dev/full", std::string(1000, 'x')); }), Refusal::WriteFailed);
}

TEST(OutputFile, RefusesNamesThatCannotBeWritten) {
  ScratchDir dir;
  const struct {
    const char* what;
    std::string name;
  } cases[] = {{"missing folder", dir.file("no/such/t.bin")},
               {"a folder", dir.path().string()},
               {"a name ending in a slash", dir.file("t.bin/")},
               {"an empty name", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusalOf([&] { OutputFile out(c.name); }), Refusal::CannotCreate);
  }
  EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// Checks as a user without special rights; as root, in a child that has
// given them up, since root may write anywhere. Returns which check failed.
int withoutPermissions(const fs::path& dir) {
  const std::string locked = (dir / "locked.bin").string();
  const fs::path ro = dir / "ro";
  // A file that may not be written is refused, though a rename could replace it.
  writeFile(locked, "old");
  if (chmod(locked.c_str(), 0444) != 0) return 10;
  try {
    writeAndCommit(locked, "new");
    return 11;
  } catch (const Refused& r) {
    if (r.reason() != Refusal::CannotCreate) return 12;
  }
  if (readFile(locked) != "old") return 13;
  // A writable file in a folder where nothing may be created is written in place.
  fs::create_directory(ro);
  writeFile((ro / "t.bin").string(), "old");
  if (chmod(ro.c_str(), 0555) != 0) return 20;
  writeAndCommit((ro / "t.bin").string(), "new");
  if (readFile((ro / "t.bin").string()) != "new") return 21;
  if (entriesOf(ro) != std::vector<std::string>{"t.bin"}) return 22;
  // An absent file there cannot be made at all.
  try {
    writeAndCommit((ro / "new.bin").string(), "new");
    return 23;
  } catch (const Refused& r) {
    if (r.reason() != Refusal::CannotCreate) return 24;
  }
  chmod(ro.c_str(), 0755);
  return 0;
}

TEST(OutputFile, WithoutPermissionsTheOldWaysHold) {
  ScratchDir dir;
  if (geteuid() != 0) {
    EXPECT_EQ(withoutPermissions(dir.path()), 0);
    return;
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const int status = inChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 1;
    return withoutPermissions(dir.path());
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed, as numbered in withoutPermissions";
}

}  // namespace
