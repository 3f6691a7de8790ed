// --help and --version, for each of the five programs: as the only argument
// they are requests, answered on standard output with status 0 and no file
// touched; anywhere else they are file names, as every argument is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "model/params.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;

struct Program {
  const char* name;
  std::string path;
  std::vector<std::string> usageHolds;  // the slots and their defaults
};

const Program kPrograms[] = {
    {"tintfit",
     TINTFIT_PATH,
     {"[--mask MASK] [REFERENCE [OBJECT [PARAMETERS]]]", "default ref.bmp", "default params.csv"}},
    {"tintplot", TINTPLOT_PATH, {"[PARAMETERS [CHART]]", "default params.csv", "default curve.bmp"}},
    {"tintapply",
     TINTAPPLY_PATH,
     {"[--profile FILE] [INPUT [OUTPUT [PARAMETERS]]]", "default input.bmp", "default output.bmp"}},
    {"tintcheck",
     TINTCHECK_PATH,
     {"[--json] [--mask MASK] [REFERENCE [OBJECT [PARAMETERS\n                 [ERROR-MAP]]]]", "default ref.bmp",
      "no default: no map"}},
    {"tintexport",
     TINTEXPORT_PATH,
     {"[PARAMETERS [OUTPUT [SIZE]]]", "default params.csv", "model.cube)", "(default 33)", ".icc or .icm"}},
};

// Counts the entries directly in the directory, subdirectories included but not their contents.
std::size_t filesIn(const ScratchDir& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(Requests, HelpGivesTheUsageAndTouchesNothing) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    // The default files are there: none is read or written.
    writeFile(dir.file("params.csv"), "not a parameter file");
    // Neither file is valid for its purpose, so a program that went on to its normal work would
    // fail instead of returning 0.
    writeFile(dir.file("ref.bmp"), "not an image");
    const RunResult r = runProgram(p.path, {"--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string text = fromTextMode(r.out);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with the usage line.
    EXPECT_EQ(text.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << text;
    for (const std::string& part : p.usageHolds) EXPECT_NE(text.find(part), std::string::npos) << part;
    // 255 is how a POSIX system shows the -1 that runTool returns, since only the low eight bits
    // of a status are kept.
    EXPECT_NE(text.find("Exit status: 0 on success; 255"), std::string::npos);
    EXPECT_NE(text.find("./--help"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // The two files placed above and nothing more: a default output such as curve.bmp would make
    // it three.
    EXPECT_EQ(filesIn(dir), 2u);
    EXPECT_EQ(readFile(dir.file("params.csv")), "not a parameter file");
  }
}

TEST(Requests, VersionIsTheBuildsVersion) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    const RunResult r = runProgram(p.path, {"--version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, inTextMode(std::string(p.name) + " (tint) " + TINT_VERSION + "\n"));
    EXPECT_EQ(filesIn(dir), 0u);
  }
}

// Not the only argument, --help is a file name as it always was, and
// ./--help names a file called --help.
TEST(Requests, AnywhereElseTheyAreFileNames) {
  ScratchDir dir;
  // Real parameter files under these names let the programs that expect parameters succeed, which
  // proves the argument was opened as a file. Where an image is expected, the same file fails to
  // read, and the failure line must carry the name exactly as typed.
  tint::writeParams(dir.file("--help"), tint::identityModel());
  tint::writeParams(dir.file("--version"), tint::identityModel());
  writeFile(dir.file("img.bmp"), makeBmp(4, 3, asymmetricPixels(4, 3)));
  expectSuccess(runProgram(TINTPLOT_PATH, {"--help", "chart.bmp"}, dir.path()));
  EXPECT_TRUE(fs::exists(dir.file("chart.bmp")));
  expectSuccess(runProgram(TINTPLOT_PATH, {"./--version"}, dir.path()));
  EXPECT_TRUE(fs::exists(dir.file("curve.bmp")));
  expectSuccess(runProgram(TINTAPPLY_PATH, {"img.bmp", "out.bmp", "--help"}, dir.path()));
  expectFailure(runProgram(TINTFIT_PATH, {"--help", "img.bmp"}, dir.path()), "--help" + kReadSuffix);
  expectFailure(runProgram(TINTFIT_PATH, {"./--version"}, dir.path()), "./--version" + kReadSuffix);
  // --json counts as an argument, so --help is no longer alone and becomes the reference image.
  expectFailure(runProgram(TINTCHECK_PATH, {"--json", "--help"}, dir.path()), "--help" + kReadSuffix);
  expectFailure(runProgram(TINTCHECK_PATH, {"--version", "img.bmp"}, dir.path()), "--version" + kReadSuffix);
  // Requests are matched with case, so even as the only argument this is a file name.
  expectFailure(runProgram(TINTCHECK_PATH, {"--HELP"}, dir.path()), "--HELP" + kReadSuffix);
  expectSuccess(runProgram(TINTEXPORT_PATH, {"--help", "--version.cube", "2"}, dir.path()));
  EXPECT_TRUE(fs::exists(dir.file("--version.cube")));
}

// Writes to /dev/full fail for lack of space. Buffered output may hide that until it is flushed,
// so a program has to check the flush before it reports success.
TEST(Requests, AnAnswerThatCannotBeWrittenIsAFailure) {
  if (!haveDevFull()) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    for (const char* request : {"--help", "--version"}) {
      // The arguments after the command string become $0 and $1, so the path needs no quoting of
      // its own. With exec the program replaces the shell, and the status is the program's.
      const RunResult r = runProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", p.path, request}, dir.path());
      EXPECT_EQ(r.status, kFailureStatus);
      EXPECT_EQ(r.err, std::string(p.name) + ": standard output could not be written\n");
    }
  }
}

}  // namespace
