// The programs never leave a half-written output: a write that fails midway
// or a signal during the write leaves the old file (or none) and nothing
// else in the folder; and a parameter file of any size is read in a small,
// fixed amount of memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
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

// Starts tintapply on a large image and interrupts it once its temporary
// appears; true when it was caught while writing (a fast machine may finish
// first, and the caller then tries again).
bool interruptWhileWriting(const ScratchDir& dir, int sig, int& status) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(kTintapply.c_str(), kTintapply.c_str(), "obj.bmp", "out", "params.csv", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool caught = false;
  for (;;) {
    if (!caught && entriesOf(dir.path()).size() > 4) {
      kill(pid, sig);
      caught = true;
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return caught;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST(WholeOutput, ASignalDuringTheWriteLeavesTheOldFileAndEndsTheProgramByThatSignal) {
  ScratchDir dir;
  writeInputs(dir, 3000, 2000);
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    writeFile(dir.file("out"), "the old output");
    int status = 0;
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      writeFile(dir.file("out"), "the old output");
      caught = interruptWhileWriting(dir, sig, status);
    }
    ASSERT_TRUE(caught) << "the write was never seen under way";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(readFile(dir.file("out")), "the old output");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"obj.bmp", "out", "params.csv", "ref.bmp"}));
  }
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
