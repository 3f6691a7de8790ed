// The programs never leave a half-written output: a write that fails midway
// or a signal during the write leaves the old file (or none) and nothing
// else in the folder; and a parameter file of any size is read in a small,
// fixed amount of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/params.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintfit = TINTFIT_PATH;
const std::string kTintplot = TINTPLOT_PATH;
const std::string kTintapply = TINTAPPLY_PATH;

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A reference and an object image of one scene, and a model, in dir.
void writeInputs(const ScratchDir& dir, int width, int height) {
  std::vector<Rgb> ref, obj;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 5 + x / 3),
                  static_cast<std::uint8_t>(x * y % 251)};
      ref.push_back(p);
      obj.push_back({static_cast<std::uint8_t>(p.r * 3 / 4 + 20), static_cast<std::uint8_t>(p.g * p.g / 255),
                     static_cast<std::uint8_t>(255 - p.b / 2)});
    }
  }
  writeFile(dir.file("ref.bmp"), makeBmp(width, height, ref));
  writeFile(dir.file("obj.bmp"), makeBmp(width, height, obj));
  tint::CoefficientTable model = tint::identityModel();
  model[tint::coefficientIndex(tint::kR2, 0)] = 0.25;
  model[tint::coefficientIndex(tint::kConstant, 2)] = 0.1;
  tint::writeParams(dir.file("params.csv"), model);
}

struct Program {
  const char* name;
  std::string path;
  std::vector<std::string> args;  // the output is always named "out"
  rlim_t fileSize;                // a limit well below the output's size
  int width = 200, height = 120;  // of the input images
};

std::vector<Program> programs() {
  return {{"tintfit", kTintfit, {"ref.bmp", "obj.bmp", "out"}, 300},
          {"tintplot", kTintplot, {"params.csv", "out"}, 100000},
          {"tintapply", kTintapply, {"obj.bmp", "out", "params.csv"}, 20000},
          // Large enough for several threads and for flushes ahead of the end.
          {"tintapply", kTintapply, {"obj.bmp", "out", "params.csv"}, 2500000, 1200, 1000}};
}

TEST(WholeOutput, AWriteThatFailsMidwayLeavesTheOldFileOrNoneAndNothingElse) {
  for (const Program& p : programs()) {
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                   (existed ? ", existing output" : ", absent output"));
      ScratchDir dir;
      writeInputs(dir, p.width, p.height);
      if (existed) writeFile(dir.file("out"), "the old output");
      const std::vector<std::string> before = entriesOf(dir.path());
      const RunResult r = runProgram(p.path, p.args, dir.path(), 0, p.fileSize);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "out" + kWriteSuffix + "\n");
      EXPECT_EQ(entriesOf(dir.path()), before);
      if (existed) {
        EXPECT_EQ(readFile(dir.file("out")), "the old output");
      }
    }
  }
}

TEST(WholeOutput, CorrectingInPlaceKeepsTheOriginalWhenTheWriteFails) {
  ScratchDir dir;
  writeInputs(dir, 200, 120);
  const std::string original = readFile(dir.file("obj.bmp"));
  const RunResult failed = runProgram(kTintapply, {"obj.bmp", "obj.bmp", "params.csv"}, dir.path(), 0, 20000);
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(readFile(dir.file("obj.bmp")), original);

  // And when it succeeds, the file holds what a separate output would.
  EXPECT_EQ(runProgram(kTintapply, {"obj.bmp", "separate.bmp", "params.csv"}, dir.path()).status, 0);
  EXPECT_EQ(runProgram(kTintapply, {"obj.bmp", "obj.bmp", "params.csv"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("obj.bmp")), readFile(dir.file("separate.bmp")));
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"obj.bmp", "params.csv", "ref.bmp", "separate.bmp"}));
}

// Starts tintapply correcting obj.bmp in place and sends it sig once its
// temporary appears. True when it was caught while writing (a fast machine
// may finish first, and the caller then tries again).
bool interruptWhileWriting(const ScratchDir& dir, int sig, int& status) {
  const std::size_t files = entriesOf(dir.path()).size();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would leave a core file
    setrlimit(RLIMIT_CORE, &noCore);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(kTintapply.c_str(), kTintapply.c_str(), "obj.bmp", "obj.bmp", "params.csv", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool sent = false;
  for (;;) {
    if (!sent && entriesOf(dir.path()).size() > files) {
      kill(pid, sig);
      sent = true;
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return sent && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST(WholeOutput, AnEndingSignalDuringAnInPlaceCorrectionLeavesTheOldFileAndEndsTheProgramByThatSignal) {
  ScratchDir dir;
  writeInputs(dir, 3000, 2000);
  const std::string original = readFile(dir.file("obj.bmp"));
  const std::vector<std::string> before = entriesOf(dir.path());
  // A signal that comes just after the rename finds the whole new file.
  const ScratchDir elsewhere;
  fs::copy(dir.path(), elsewhere.path(), fs::copy_options::recursive);
  ASSERT_EQ(runProgram(kTintapply, {"obj.bmp", "obj.bmp", "params.csv"}, elsewhere.path()).status, 0);
  const std::string corrected = readFile(elsewhere.file("obj.bmp"));
  for (const int sig :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(std::string("signal ") + strsignal(sig));
    int status = 0;
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) caught = interruptWhileWriting(dir, sig, status);
    ASSERT_TRUE(caught) << "the write was never seen under way";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    const std::string now = readFile(dir.file("obj.bmp"));
    EXPECT_TRUE(now == original || now == corrected) << "a file of " << now.size() << " bytes, neither old nor new";
    if (now != original) writeFile(dir.file("obj.bmp"), original);
    EXPECT_EQ(entriesOf(dir.path()), before);
  }
}

TEST(WholeOutput, AFileWithTwoNamesCorrectedInPlaceKeepsItsContentUnderBothWhenTheWriteFails) {
  ScratchDir dir;
  writeInputs(dir, 200, 120);
  ASSERT_EQ(runProgram(kTintapply, {"obj.bmp", "separate.bmp", "params.csv"}, dir.path()).status, 0);
  fs::create_hard_link(dir.path() / "obj.bmp", dir.path() / "other.bmp");
  const std::string original = readFile(dir.file("obj.bmp"));
  const std::vector<std::string> before = entriesOf(dir.path());
  const RunResult failed = runProgram(kTintapply, {"obj.bmp", "obj.bmp", "params.csv"}, dir.path(), 0, 20000);
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.err, "obj.bmp" + kWriteSuffix + "\n");
  EXPECT_EQ(readFile(dir.file("obj.bmp")), original);
  EXPECT_EQ(readFile(dir.file("other.bmp")), original);
  EXPECT_EQ(entriesOf(dir.path()), before);

  EXPECT_EQ(runProgram(kTintapply, {"obj.bmp", "obj.bmp", "params.csv"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("other.bmp")), readFile(dir.file("separate.bmp")));
  EXPECT_EQ(entriesOf(dir.path()), before);
}

// Runs tintapply in dir with the given standard descriptors closed (the
// others on /dev/null, standard error on a file when it is open) and returns
// its exit status, or -1, and what it wrote on standard error.
RunResult runWithClosed(const std::vector<std::string>& args, const ScratchDir& dir,
                        std::initializer_list<int> closed) {
  const ScratchDir capture;
  const std::string errPath = capture.file("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(127);
    for (const int fd : closed) close(fd);
    std::vector<char*> argv{const_cast<char*>(kTintapply.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kTintapply.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = readFile(errPath);
  return result;
}

TEST(WholeOutput, AClosedStandardStreamTakesNoFilesPlace) {
  // Opened first, the photo would get the closed descriptor's number, and the
  // output's name would reopen the photo itself.
  const struct {
    std::initializer_list<int> closed;
    const char* output;
  } cases[] = {{{1}, "/dev/stdout"}, {{1}, "/dev/fd/1"},    {{1}, "/proc/self/fd/1"}, {{2}, "/dev/stderr"},
               {{2}, "/dev/fd/2"},   {{1, 2}, "/dev/fd/1"}, {{0}, "/dev/stdin"},      {{0, 1, 2}, "/dev/fd/0"}};
  ScratchDir dir;
  writeInputs(dir, 200, 120);
  const std::string photo = readFile(dir.file("obj.bmp"));
  const std::vector<std::string> before = entriesOf(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + std::string(", closed:") + [&] {
      std::string list;
      for (const int fd : c.closed) list += " " + std::to_string(fd);
      return list;
    }());
    const RunResult r = runWithClosed({"obj.bmp", c.output, "params.csv"}, dir, c.closed);
    EXPECT_EQ(r.status, 255) << "a closed stream cannot take the output";
    const bool errorOpen = std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end();
    EXPECT_EQ(r.err, errorOpen ? c.output + kWriteSuffix + "\n" : "");
    EXPECT_EQ(readFile(dir.file("obj.bmp")), photo);
    EXPECT_EQ(entriesOf(dir.path()), before);
  }
}

TEST(WholeOutput, AnOutputPipeWhoseReaderIsGoneIsAWriteFailure) {
  // tintapply ... /dev/stdout | head -c 0: the program is told, as for any
  // failed write, rather than ended by SIGPIPE.
  ScratchDir dir;
  writeInputs(dir, 600, 400);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const ScratchDir capture;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || dup2(ends[1], 1) != 1 ||
        !std::freopen(capture.file("stderr").c_str(), "w", stderr)) {
      _exit(127);
    }
    execl(kTintapply.c_str(), kTintapply.c_str(), "obj.bmp", "/dev/stdout", "params.csv", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(readFile(capture.file("stderr")), "/dev/stdout" + kWriteSuffix + "\n");
}

TEST(WholeOutput, AParameterLineOfHundredsOfMegabytesIsReadInLittleMemory) {
  ScratchDir dir;
  // 300 MB of leading zeros before 1.5, through a pipe so nothing lands on disk.
  const std::string fifo = dir.file("huge.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread feeder([&] {
    std::ofstream out(fifo, std::ios::binary);
    const std::string zeros(1 << 20, '0');
    for (int k = 0; k < 300; ++k) out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    out << "1.5,-2.5\r\n";
  });
  const RunResult r = runProgram(kTintplot, {"huge.csv", "huge.bmp"}, dir.path());
  feeder.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.peakKb, 100 * 1024) << "the line was held in memory";

  writeFile(dir.file("small.csv"), "1.5,-2.5\r\n");
  ASSERT_EQ(runProgram(kTintplot, {"small.csv", "small.bmp"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("huge.bmp")), readFile(dir.file("small.bmp")));
}

}  // namespace
