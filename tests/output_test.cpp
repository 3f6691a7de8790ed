// OutputFile: the target holds either its old content or all of the new,
// whatever fails and whenever the process is interrupted. A child that
// meets signals or limits asks for the clean-up first, as every program
// does through its frame (process.h).
#include "platform/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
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

// In a child: writes bytes to name under a file-size limit well below their
// size; 0 when that was refused as a failed write.
int failedWriteUnderLimit(const std::string& name, std::size_t size) {
  return inChild([&] {
    tint::removeTemporariesOnEnd();
    const rlimit limit{20000, 20000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    try {
      writeAndCommit(name, std::string(size, 'n'));
    } catch (const Refused& r) {
      if (std::string(r.what()) != "writing it failed: the file-size limit is reached") return 5;
      return r.reason() == Refusal::WriteFailed ? 0 : 3;
    }
    return 4;
  });
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("no " + path);
  return st.st_ino;
}

// Every signal that ends a process by default and that a test may send
// (faults are left to the sanitizers, which catch them first).
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGABRT, SIGSYS,  SIGIO,   SIGPWR};
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  return signals;
}

// The signal's name, for test messages.
std::string signalName(int sig) { return std::to_string(sig) + " (" + strsignal(sig) + ")"; }

// The wait status of a child that was told to end; one that does not end
// within a few seconds (a signal it ignores) is killed, and says so.
int statusAfterSignal(pid_t pid) {
  int status = 0;
  for (int waited = 0; waited < 5000; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "the process did not end by the signal";
  return status;
}

// Ends a child without a core file in the test's folder.
void noCoreFiles() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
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
    const int status = failedWriteUnderLimit(dir.file("t.bin"), 1 << 20);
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

TEST(OutputFile, AnEndingSignalRemovesTheTemporaryAndStillEndsTheProcessByThatSignal) {
  // A large output has its flushing thread running too; a file with two
  // names has its content staged.
  struct Case {
    const char* what;
    std::size_t size;
    bool hardLinked;
  };
  for (const Case c : {Case{"small", 3, false}, Case{"large", std::size_t{1} << 20, false},
                       Case{"hard-linked", std::size_t{1} << 20, true}}) {
    for (const int sig : endingSignals()) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + signalName(sig));
      ScratchDir dir;
      writeFile(dir.file("t.bin"), "old");
      if (c.hardLinked) fs::create_hard_link(dir.path() / "t.bin", dir.path() / "u.bin");
      const std::vector<std::string> before = entriesOf(dir.path());
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        noCoreFiles();
        tint::removeTemporariesOnEnd();
        OutputFile out(dir.file("t.bin"));
        out.write(std::string(c.size, 'n').data(), c.size);
        if (::write(ready[1], "x", 1) != 1) _exit(2);
        for (;;) pause();
      }
      char ch = 0;
      ASSERT_EQ(read(ready[0], &ch, 1), 1);
      close(ready[0]);
      close(ready[1]);
      EXPECT_EQ(entriesOf(dir.path()).size(), before.size() + (c.hardLinked ? 0 : 1)) << "a temporary beside";
      kill(pid, sig);
      const int status = statusAfterSignal(pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(readFile(dir.file("t.bin")), "old");
      EXPECT_EQ(entriesOf(dir.path()), before);
    }
  }
}

TEST(OutputFile, ABrokenPipeOrTheFileSizeLimitMetByAWriteIsAFailedWrite) {
  // The system answers such a write with SIGPIPE or SIGXFSZ as well, whose
  // default would end the process; here the write fails and the caller
  // reports it. (The file-size limit is met in AWriteFailureMidwayIsReportedAndChangesNothing.)
  const int status = inChild([] {
    tint::removeTemporariesOnEnd();
    int ends[2];
    if (pipe(ends) != 0) return 2;
    try {
      OutputFile out("/dev/fd/" + std::to_string(ends[1]));
      close(ends[0]);  // the reader goes away after the output was opened
      out.write(std::string(1 << 20, 'p').data(), 1 << 20);
      out.commit();
    } catch (const Refused& r) {
      return r.reason() == Refusal::WriteFailed ? 0 : 3;
    }
    return 4;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

TEST(OutputFile, ACopyIntoAFileWaitsWhileAnotherWriterHoldsItsLock) {
  // Two of these programs copying into one file with two names take turns.
  ScratchDir dir;
  const std::string target = dir.file("t.bin");
  writeFile(target, "old");
  fs::create_hard_link(target, dir.path() / "u.bin");
  const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(held);  // the lock is the parent's, not shared with this copy of its descriptor
    writeAndCommit(target, "new");
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "done while another held the file";
  EXPECT_EQ(readFile(target), "old");
  close(held);  // the lock goes with it
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(dir.file("u.bin")), "new");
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

// Targets a rename must not replace: the new content is copied into the
// file itself, and only once it is all written.
struct InPlaceCase {
  const char* what;
  // Makes the target (holding "old content") in dir; returns the name to
  // write and how to read the target back.
  std::function<std::pair<std::string, std::function<std::string()>>(const ScratchDir&)> make;
};

std::vector<InPlaceCase> inPlaceCases() {
  const auto byName = [](const std::string& path) { return [path] { return readFile(path); }; };
  // A descriptor kept open for the test's length, as a shell keeps 3<>file.
  const auto held = [](const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
  };
  const auto readHeld = [](int fd) {
    return [fd] {
      std::string bytes(1 << 21, '\0');
      const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
      bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return bytes;
    };
  };
  return {
      {"a file with a second name",
       [=](const ScratchDir& dir) {
         writeFile(dir.file("t.bin"), "old content");
         fs::create_hard_link(dir.path() / "t.bin", dir.path() / "other.bin");
         return std::make_pair(dir.file("t.bin"), byName(dir.file("other.bin")));
       }},
      {"a file named through its descriptor",
       [=](const ScratchDir& dir) {
         writeFile(dir.file("t.bin"), "old content");
         return std::make_pair("/dev/fd/" + std::to_string(held(dir.file("t.bin"))), byName(dir.file("t.bin")));
       }},
      {"a file no longer linked",
       [=](const ScratchDir& dir) {
         writeFile(dir.file("t.bin"), "old content");
         const int fd = held(dir.file("t.bin"));
         fs::remove(dir.path() / "t.bin");
         return std::make_pair("/proc/self/fd/" + std::to_string(fd), readHeld(fd));
       }},
  };
}

TEST(OutputFile, AFileWrittenInPlaceIsTouchedOnlyOnceItsWholeNewContentIsWritten) {
  for (const InPlaceCase& c : inPlaceCases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto [name, content] = c.make(dir);
    const std::vector<std::string> before = entriesOf(dir.path());
    struct stat was {};
    ASSERT_EQ(stat(name.c_str(), &was), 0);

    // A write that fails midway leaves it as it was.
    const int status = failedWriteUnderLimit(name, 1 << 20);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(content(), "old content");
    EXPECT_EQ(entriesOf(dir.path()), before);

    const std::string fresh(300000, 'n');  // past the write buffer
    {
      OutputFile out(name);
      out.write(fresh.data(), fresh.size());
      // Reading it meanwhile is safe: it is not written before commit.
      EXPECT_FALSE(out.writesInto(name));
      EXPECT_EQ(content(), "old content");
      EXPECT_EQ(entriesOf(dir.path()), before) << "the content is staged where no name shows";
      out.commit();
    }
    EXPECT_EQ(content(), fresh);
    writeAndCommit(name, "short");  // cut to the new length
    EXPECT_EQ(content(), "short");
    {
      OutputFile abandoned(name);
      abandoned.write("x", 1);
    }
    EXPECT_EQ(content(), "short");
    EXPECT_EQ(entriesOf(dir.path()), before);
    struct stat is {};
    ASSERT_EQ(stat(name.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino) << "the same file, written in place";
  }
}

TEST(OutputFile, ASignalDuringTheCopyIntoAFileWaitsUntilTheFileIsWhole) {
  ScratchDir dir;
  const std::size_t size = std::size_t{64} << 20;  // a copy of some milliseconds
  writeFile(dir.file("t.bin"), std::string(size, 'o'));
  fs::create_hard_link(dir.path() / "t.bin", dir.path() / "other.bin");
  const pid_t pid = fork();
  if (pid == 0) {
    OutputFile out(dir.file("t.bin"));
    out.write(std::string(size, 'n').data(), size);
    out.commit();
    _exit(0);
  }
  // Once the copy has begun, ask the process to end.
  const int fd = open(dir.file("other.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char first = 'o';
  int status = 0;
  pid_t ended = 0;
  while (first == 'o' && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
    ASSERT_EQ(pread(fd, &first, 1, 0), 1);
  }
  close(fd);
  if (ended == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the signal was sent; status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(readFile(dir.file("other.bin")), std::string(size, 'n'));
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"other.bin", "t.bin"}));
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
  const std::string payload(200000, 'p');
  // A FIFO by its name, and a pipe by the names of its descriptor (as bash's
  // >(...) hands one over), whose links name no path.
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* const prefix : {"", "/dev/fd/", "/proc/self/fd/"}) {
    const bool byName = prefix[0] == '\0';
    SCOPED_TRACE(byName ? "FIFO" : prefix);
    std::string name = fifo;
    int ends[2] = {-1, -1};
    if (!byName) {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      name = prefix + std::to_string(ends[1]);
    }
    std::string received;
    std::thread reader([&] {
      if (byName) {
        received = readFile(fifo);
        return;
      }
      char chunk[65536];
      for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        received.append(chunk, static_cast<std::size_t>(n));
    });
    writeAndCommit(name, payload);
    if (!byName) close(ends[1]);  // the end of the stream
    reader.join();
    if (!byName) close(ends[0]);
    EXPECT_EQ(received, payload);
  }
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, AnyNameTheFileSystemAcceptsCanBeWrittenAndReplaced) {
  // The temporary's name is the target's and 13 bytes more; for a long name
  // the target's part is cut short, never inside a character.
  const std::string accented = "\xC3\xA9";  // é, two bytes
  std::string utf8;
  while (utf8.size() + accented.size() <= 250) utf8 += accented;
  utf8 += "x.bmp";
  const struct {
    const char* what;
    std::string name;
  } cases[] = {{"243 bytes", std::string(239, 'a') + ".bmp"},
               {"255 bytes", std::string(251, 'b') + ".bmp"},
               {"255 bytes of two-byte characters", utf8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.name.size(), 255u);
    ScratchDir dir;
    const std::string target = dir.file(c.name);
    writeAndCommit(target, "first");
    EXPECT_EQ(readFile(target), "first");
    {
      OutputFile out(target);
      out.write("second", 6);
      std::vector<std::string> names = entriesOf(dir.path());
      ASSERT_EQ(names.size(), 2u);
      const std::string temporary = names[0] == c.name ? names[1] : names[0];
      EXPECT_LE(temporary.size(), 255u);
      ASSERT_EQ(temporary.rfind('.', 0), 0u) << temporary;
      const std::size_t tail = temporary.size() - std::string(".tint-XXXXXX").size();
      EXPECT_EQ(temporary.compare(tail, 6, ".tint-"), 0) << temporary;
      const std::string stem = temporary.substr(1, tail - 1);
      EXPECT_EQ(c.name.rfind(stem, 0), 0u) << "the temporary starts with the target's name";
      EXPECT_GE(stem.size(), 200u);
      EXPECT_NE(static_cast<unsigned char>(c.name[stem.size()]) & 0xC0, 0x80u) << "cut inside a character";
      out.commit();
    }
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{c.name});
  }
}

// A file's extended attributes, by name (system.posix_acl_access is its ACL).
std::map<std::string, std::string> attributesOf(const std::string& path) {
  std::map<std::string, std::string> attributes;
  std::vector<char> names(65536);
  const ssize_t length = listxattr(path.c_str(), names.data(), names.size());
  if (length < 0) throw std::runtime_error("cannot list the attributes of " + path);
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    std::vector<char> value(65536);
    const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size < 0) throw std::runtime_error("cannot read " + name);
    attributes[name].assign(value.data(), static_cast<std::size_t>(size));
  }
  return attributes;
}

// A POSIX ACL as the kernel takes it in the system.posix_acl_* attributes:
// version 2, then (tag, permissions, id) entries, little-endian.
std::string aclValue(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string value;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return value;
}

constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// Gives path an attribute, or says why it cannot be had here.
bool setAttribute(const std::string& path, const char* name, const std::string& value, std::string& why) {
  if (setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return true;
  why = std::string(name) + " cannot be set here: " + std::strerror(errno);
  return false;
}

TEST(OutputFile, TheReplacementCarriesTheExtendedAttributesAndTheAclOfTheFileItReplaces) {
  ScratchDir dir;
  const std::string target = dir.file("t.bin");
  writeFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // user 12345 may read and write, the group only read; the mask lets both through.
  const std::string acl =
      aclValue({{kUserObj, 6, kNoId}, {kUser, 6, 12345}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId}, {kOther, 0, kNoId}});
  std::string why;
  if (!setAttribute(target, "user.note", "kept", why) || !setAttribute(target, "system.posix_acl_access", acl, why)) {
    GTEST_SKIP() << why;
  }
  struct stat was {};
  ASSERT_EQ(stat(target.c_str(), &was), 0);
  const std::map<std::string, std::string> attributes = attributesOf(target);
  ASSERT_EQ(attributes.at("system.posix_acl_access"), acl);

  writeFile(dir.file("other.bin"), "other");
  for (const char* how : {"large", "small"}) {
    SCOPED_TRACE(how);
    writeAndCommit(target, std::string(how) == "large" ? std::string(1 << 20, 'n') : "new");
    EXPECT_NE(inodeOf(target), was.st_ino) << "replaced by a new file";
    EXPECT_EQ(attributesOf(target), attributes);
    struct stat is {};
    ASSERT_EQ(stat(target.c_str(), &is), 0);
    EXPECT_EQ(is.st_mode, was.st_mode) << "the group bits are the ACL's mask, rw-";
    was.st_ino = is.st_ino;
  }
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"other.bin", "t.bin"}));
}

TEST(OutputFile, AFolderDefaultAclGivesANewFileWhatAnyNewFileGetsButReplacesNothing) {
  ScratchDir dir;
  // Files made in the folder get an ACL letting user 12345 read them.
  const std::string inherited =
      aclValue({{kUserObj, 6, kNoId}, {kUser, 4, 12345}, {kGroupObj, 4, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}});
  const std::string folder = dir.file("shared");
  fs::create_directory(folder);
  writeFile(folder + "/plain.bin", "old");  // made before the default: no ACL of its own
  ASSERT_EQ(chmod((folder + "/plain.bin").c_str(), 0600), 0);
  std::string why;
  if (!setAttribute(folder, "system.posix_acl_default", inherited, why)) GTEST_SKIP() << why;

  writeAndCommit(folder + "/plain.bin", "new");
  EXPECT_EQ(attributesOf(folder + "/plain.bin"), (std::map<std::string, std::string>{}));
  struct stat st {};
  ASSERT_EQ(stat((folder + "/plain.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A new file: as a plain open(O_CREAT, 0666) makes one there.
  const int plain = open((folder + "/by-open.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(plain, 0);
  close(plain);
  writeAndCommit(folder + "/made.bin", "new");
  EXPECT_EQ(attributesOf(folder + "/made.bin"), attributesOf(folder + "/by-open.bin"));
  struct stat made {};
  struct stat byOpen {};
  ASSERT_EQ(stat((folder + "/made.bin").c_str(), &made), 0);
  ASSERT_EQ(stat((folder + "/by-open.bin").c_str(), &byOpen), 0);
  EXPECT_EQ(made.st_mode, byOpen.st_mode);
}

TEST(OutputFile, AFolderRenamedDuringTheWriteGetsItsFileOrNoneAndNoTemporary) {
  for (const char* end : {"commit", "abandon", "signal"}) {
    SCOPED_TRACE(end);
    ScratchDir dir;
    fs::create_directory(dir.path() / "before");
    writeFile(dir.file("before/t.bin"), "old");
    const std::string fresh(1 << 20, 'n');
    if (std::string(end) == "signal") {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        tint::removeTemporariesOnEnd();
        OutputFile out(dir.file("before/t.bin"));
        out.write(fresh.data(), fresh.size());
        if (::write(ready[1], "x", 1) != 1) _exit(2);
        for (;;) pause();
      }
      char ch = 0;
      ASSERT_EQ(read(ready[0], &ch, 1), 1);
      close(ready[0]);
      close(ready[1]);
      fs::rename(dir.path() / "before", dir.path() / "after");
      kill(pid, SIGTERM);
      const int status = statusAfterSignal(pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      OutputFile out(dir.file("before/t.bin"));
      out.write(fresh.data(), fresh.size());
      fs::rename(dir.path() / "before", dir.path() / "after");
      if (std::string(end) == "commit") out.commit();
    }
    EXPECT_EQ(readFile(dir.file("after/t.bin")), std::string(end) == "commit" ? fresh : "old");
    EXPECT_EQ(entriesOf(dir.path() / "after"), std::vector<std::string>{"t.bin"});
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"after"});
  }
}

// The sentence of the refusal the operation met ("" for none).
template <class Operation>
std::string sentenceOf(Operation&& operation) {
  try {
    operation();
  } catch (const Refused& refused) {
    return refused.what();
  }
  return "";
}

TEST(OutputFile, AFullDeviceIsReportedAtTheLatestOnCommitAndSaidSo) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto fill = [] { writeAndCommit("/dev/full", std::string(1000, 'x')); };
  EXPECT_EQ(refusalOf(fill), Refusal::WriteFailed);
  EXPECT_EQ(sentenceOf(fill), "writing it failed: no space is left on the device");
}

TEST(OutputFile, RefusesNamesThatCannotBeWrittenAndSaysWhy) {
  ScratchDir dir;
  const std::string cannot = tint::refusalText(Refusal::CannotCreate);
  const struct {
    const char* what;
    std::string name;
    std::string sentence;
  } cases[] = {{"missing folder", dir.file("no/such/t.bin"), cannot + ": a folder on its path does not exist"},
               {"a folder", dir.path().string(), cannot + ": it is a folder"},
               {"a name ending in a slash", dir.file("t.bin/"), cannot + ": it is a folder"},
               {"a loop of links", dir.file("loop/t.bin"), cannot + ": too many symbolic links lie on its path"},
               {"an empty name", "", cannot}};
  fs::create_symlink("loop", dir.path() / "loop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusalOf([&] { OutputFile out(c.name); }), Refusal::CannotCreate);
    EXPECT_EQ(sentenceOf([&] { OutputFile out(c.name); }), c.sentence);
  }
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"loop"});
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
  // A writable file in a folder where nothing may be created is written in
  // place, once the new content is staged elsewhere: a failed write leaves it.
  fs::create_directory(ro);
  writeFile((ro / "t.bin").string(), "old");
  if (chmod(ro.c_str(), 0555) != 0) return 20;
  const int failed = failedWriteUnderLimit((ro / "t.bin").string(), 1 << 20);
  if (!WIFEXITED(failed) || WEXITSTATUS(failed) != 0) return 25;
  if (readFile((ro / "t.bin").string()) != "old") return 26;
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
  // Another user's file that this one may write: the owner cannot be kept
  // by a new file, so it is written in place.
  const std::string theirs = dir.file("theirs.bin");
  writeFile(theirs, "old");
  ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
  const int status = inChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 1;
    const int failed = failedWriteUnderLimit(theirs, 1 << 20);
    if (!WIFEXITED(failed) || WEXITSTATUS(failed) != 0) return 30;
    if (readFile(theirs) != "old") return 31;
    writeAndCommit(theirs, "new");
    if (readFile(theirs) != "new") return 32;
    return withoutPermissions(dir.path());
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed, as numbered in withoutPermissions";
  struct stat st {};
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "still the other user's";
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"locked.bin", "ro", "theirs.bin"}));
}

}  // namespace
