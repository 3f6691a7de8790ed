// The three programs run as a user runs them: file names on the command line,
// one line on standard error and status 255 on failure, nothing else printed
// (but for the line for people that may follow it).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <cmath>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "terminal.h"
#endif

#include "encoders.h"
#include "environment.h"
#include "fit/fit.h"
#include "image/save.h"
#include "model/params.h"
#include "pictures.h"
#include "plot/chart.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintfit = TINTFIT_PATH;
const std::string kTintplot = TINTPLOT_PATH;
const std::string kTintapply = TINTAPPLY_PATH;

// A model with every kind of term, so a mix-up of positions shows.
tint::CoefficientTable someModel() {
  tint::CoefficientTable t{};
  // The values run from -0.1 to 0.2 in steps of 0.05 and repeat after seven, so neighbouring
  // coefficients differ. The three set below replace each output channel's own linear term,
  // keeping the corrected picture close to its input.
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.05 * static_cast<double>(i % 7) - 0.1;
  t[tint::coefficientIndex(tint::kR, 0)] = 0.9;
  t[tint::coefficientIndex(tint::kG, 1)] = 1.1;
  t[tint::coefficientIndex(tint::kB, 2)] = 0.8;
  return t;
}

// The corrected file the program should write: the model term by term at
// every pixel, written by writeImage.
std::string expectedCorrection(const std::string& inputBmp, const tint::CoefficientTable& table,
                               const ScratchDir& dir) {
  // The correction is worked out by the test support's own correctPlanes, not by the program, so
  // an error in the program's arithmetic cannot hide in both. The folder passed in is the tests'
  // scratch folder, which keeps expected.bmp out of the one the program runs in.
  Image im;
  readPlanes(inputBmp, im.r, im.g, im.b);
  correctPlanes(im, table);
  tint::writeImage(dir.file("expected.bmp"), im.r, im.g, im.b);
  return readFile(dir.file("expected.bmp"));
}

// The program runs in dir, where SetUp puts a model and an image under the default names, so a
// test may leave out the arguments it is not about. Expected files are made in scratch.
class Tintapply : public ::testing::Test {
 protected:
  void SetUp() override {
    tint::writeParams(dir.file("params.csv"), someModel());
    // Five pixels of three bytes make 15, which a BMP row pads to 16, so a mistake about row
    // padding would shift the colours.
    writeFile(dir.file("input.bmp"), makeBmp(5, 3, asymmetricPixels(5, 3)));
  }
  ScratchDir dir;
  ScratchDir scratch;
};

TEST_F(Tintapply, DefaultNamesCorrectInputIntoOutput) {
  expectSuccess(runProgram(kTintapply, {}, dir.path()));
  EXPECT_EQ(readFile(dir.file("output.bmp")), expectedCorrection(dir.file("input.bmp"), someModel(), scratch));
}

// Both inputs are renamed away from their defaults, so a program that ignored its arguments would
// find nothing to read.
TEST_F(Tintapply, NamesAreInputOutputParametersAndExtrasAreIgnored) {
  fs::rename(dir.file("params.csv"), dir.file("model.txt"));
  fs::rename(dir.file("input.bmp"), dir.file("in.bmp"));
  expectSuccess(runProgram(kTintapply, {"in.bmp", "out.bmp", "model.txt", "extra", "more"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("out.bmp")), expectedCorrection(dir.file("in.bmp"), someModel(), scratch));
  // The default output name must not be used in addition to the one given.
  EXPECT_FALSE(fs::exists(dir.file("output.bmp")));
}

TEST_F(Tintapply, CorrectsAFileInPlace) {
  // Worked out before the run, since the program replaces the very file this reads.
  const std::string want = expectedCorrection(dir.file("input.bmp"), someModel(), scratch);
  expectSuccess(runProgram(kTintapply, {"input.bmp", "input.bmp"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("input.bmp")), want);
}

TEST_F(Tintapply, AShortParameterFileLeavesTheOtherCoefficientsZero) {
  writeFile(dir.file("params.csv"), "0.5,\n");  // red output = 0.5·R; all else zero
  expectSuccess(runProgram(kTintapply, {}, dir.path()));
  tint::CoefficientTable t{};
  t[tint::coefficientIndex(tint::kR, 0)] = 0.5;
  EXPECT_EQ(readFile(dir.file("output.bmp")), expectedCorrection(dir.file("input.bmp"), t, scratch));
}

// The parameters are read before the input: where both are missing, the line names nope.csv. An
// empty argument counts as a name rather than as a wish for the default, so its failure line is
// the bare suffix. Names left out fall back on output.bmp and the good params.csv from SetUp.
TEST_F(Tintapply, ReportsTheFirstFailedStepAndLeavesTheOutputAlone) {
  writeFile(dir.file("output.bmp"), "old contents");
  // It has a BMP file's first two letters but ends within the headers, so the failure comes from
  // reading the headers, not from an unknown format.
  writeFile(dir.file("bad.bmp"), "BM but far too short");
  fs::create_directory(dir.file("folder"));
  const std::string nonAscii = nonAsciiFileName();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"parameters_missing", {"input.bmp", "output.bmp", "nope.csv"}, "nope.csv" + kReadSuffix},
      {"parameters_before_input", {"missing.bmp", "output.bmp", "nope.csv"}, "nope.csv" + kReadSuffix},
      {"parameters_directory", {"input.bmp", "output.bmp", "folder"}, "folder" + kReadSuffix},
      {"input_missing", {"missing.bmp"}, "missing.bmp" + kReadSuffix},
      {"input_damaged", {"bad.bmp"}, "bad.bmp" + kReadSuffix},
      {"input_directory", {"folder"}, "folder" + kReadSuffix},
      {"input_empty_name", {""}, kReadSuffix},
      {"input_non_ascii_name", {nonAscii}, nonAscii + kReadSuffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(runProgram(kTintapply, c.args, dir.path()), c.line);
    // The cases share one folder, so the old contents must outlive each of the failures in turn.
    EXPECT_EQ(readFile(dir.file("output.bmp")), "old contents");
  }
}

TEST_F(Tintapply, ReportsFilesWithoutReadPermission) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits; programs_windows_test locks files instead";
#else
  // Permission bits do not stop root, so the reads below would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
#endif
  writeFile(dir.file("locked.bmp"), readFile(dir.file("input.bmp")));
  fs::permissions(dir.file("locked.bmp"), fs::perms::none);
  expectFailure(runProgram(kTintapply, {"locked.bmp"}, dir.path()), "locked.bmp" + kReadSuffix);
  // Locked after the first run on purpose: parameters are read first, so locking them earlier
  // would make that run name params.csv instead of locked.bmp.
  fs::permissions(dir.file("params.csv"), fs::perms::none);
  expectFailure(runProgram(kTintapply, {}, dir.path()), "params.csv" + kReadSuffix);
}

TEST_F(Tintapply, ReportsAnOutputThatCannotBeWritten) {
  fs::create_directory(dir.file("folder"));
  // A missing folder, a folder in place of a file and an empty name cannot be opened for writing.
  // Where the system has /dev/full, it adds a file that opens but fails once data is written to
  // it, as a full disk does.
  std::vector<std::string> outputs = {"no/such/dir/out.bmp", "folder", ""};
  if (haveDevFull()) outputs.push_back("/dev/full");
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    expectFailure(runProgram(kTintapply, {"input.bmp", output}, dir.path()), output + kWriteSuffix);
  }
  // The missing folders of the path are not created on the way to the failure.
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

// ---- tintfit ------------------------------------------------------------------

// A reference of many distinct colours and an object image through a tint.
void writeFitPair(const ScratchDir& dir, int width, int height, const std::string& ref = "ref.bmp",
                  const std::string& obj = "obj.bmp") {
  std::vector<Rgb> refPixels, objPixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red rises from 0 to 255 across the width and green down the height, while blue jumps
      // about, so the three channels do not move together and the fit has many distinct levels.
      // The max keeps a picture one pixel wide or high from dividing by zero.
      const Rgb p{static_cast<std::uint8_t>((x * 255) / std::max(1, width - 1)),
                  static_cast<std::uint8_t>((y * 255) / std::max(1, height - 1)),
                  static_cast<std::uint8_t>((x * 37 + y * 91) % 256)};
      refPixels.push_back(p);
      // Each channel gets its own change, a line, a square and an inversion, and stays within a
      // byte: red 255 becomes 211, green 128 becomes 64, blue 255 becomes 128.
      objPixels.push_back({static_cast<std::uint8_t>(p.r * 3 / 4 + 20), static_cast<std::uint8_t>(p.g * p.g / 255),
                           static_cast<std::uint8_t>(255 - p.b / 2)});
    }
  }
  writeFile(dir.file(ref), makeBmp(width, height, refPixels));
  writeFile(dir.file(obj), makeBmp(width, height, objPixels));
}

std::string expectedParams(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                           const ScratchDir& scratch) {
  // The wanted file comes from the same library calls in this process: read the planes, fit,
  // write. It is compared byte for byte, so what is tested is the program's handling of names and
  // order of images, not the quality of the fit. It is written to scratch, away from the program's
  // own output.
  tint::ByteImage r, o;
  readPlanes(dir.file(ref), r.red, r.green, r.blue);
  readPlanes(dir.file(obj), o.red, o.green, o.blue);
  tint::writeParams(scratch.file("want.csv"), tint::fitCoefficients(r, o));
  return readFile(scratch.file("want.csv"));
}

TEST(Tintfit, DefaultNamesFitReferenceAndObjectIntoParams) {
  ScratchDir dir, scratch;
  writeFitPair(dir, 24, 16);
  expectSuccess(runProgram(kTintfit, {}, dir.path()));
  EXPECT_EQ(readFile(dir.file("params.csv")), expectedParams(dir, "ref.bmp", "obj.bmp", scratch));
}

TEST(Tintfit, TwoArgumentsNameTheImagesAndTheThirdTheParameterFile) {
  ScratchDir dir, scratch;
  writeFitPair(dir, 24, 16, "a.bmp", "b.bmp");
  expectSuccess(runProgram(kTintfit, {"a.bmp", "b.bmp"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("params.csv")), expectedParams(dir, "a.bmp", "b.bmp", scratch));
  // The images trade places here. Reference and object play different parts in the fit, so a
  // program that mixed them up would write other coefficients.
  expectSuccess(runProgram(kTintfit, {"b.bmp", "a.bmp", "model.csv", "extra"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("model.csv")), expectedParams(dir, "b.bmp", "a.bmp", scratch));
}

// The reference is read first, so with both images missing the line names it. An object image
// smaller than the reference in either direction is reported as a file that could not be read,
// under the object's name.
TEST(Tintfit, ReportsTheFirstUnreadableImageAndLeavesTheParametersAlone) {
  ScratchDir dir;
  writeFitPair(dir, 24, 16);
  // Each of the two pairs is one pixel short in one direction, 23 instead of 24 wide or 15 instead
  // of 16 high, so width and height are tested separately.
  writeFitPair(dir, 23, 16, "narrow.bmp", "narrow_obj.bmp");
  writeFitPair(dir, 24, 15, "low.bmp", "low_obj.bmp");
  writeFile(dir.file("params.csv"), "old model");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"reference_missing", {"missing.bmp", "obj.bmp"}, "missing.bmp" + kReadSuffix},
      {"both_missing", {"missing.bmp", "gone.bmp"}, "missing.bmp" + kReadSuffix},
      {"object_missing", {"ref.bmp", "gone.bmp"}, "gone.bmp" + kReadSuffix},
      {"object_narrower", {"ref.bmp", "narrow.bmp"}, "narrow.bmp" + kReadSuffix},
      {"object_lower", {"ref.bmp", "low.bmp"}, "low.bmp" + kReadSuffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(runProgram(kTintfit, c.args, dir.path()), c.line);
    EXPECT_EQ(readFile(dir.file("params.csv")), "old model");
  }
}

TEST(Tintfit, ReportsAParameterFileThatCannotBeWritten) {
  ScratchDir dir;
  writeFitPair(dir, 24, 16);
  expectFailure(runProgram(kTintfit, {"ref.bmp", "obj.bmp", "no/dir/p.csv"}, dir.path()),
                "no/dir/p.csv" + kWriteSuffix);
  if (haveDevFull()) {
    // This device opens without complaint and fails at the write, so the error has to be noticed
    // after the opening.
    expectFailure(runProgram(kTintfit, {"ref.bmp", "obj.bmp", "/dev/full"}, dir.path()), "/dev/full" + kWriteSuffix);
  }
}

// Images that cannot determine the model leave the parameter file as it
// was, with one line that says why and status 255.
TEST(Tintfit, AFitTheImagesCannotDetermineIsRefusedAndWritesNothing) {
  // Thirty pixels, fifteen of each grey: there are pixels to fit, but each channel has just the
  // levels 60 and 190, too few to determine the model.
  std::vector<Rgb> twoGreys;
  for (int i = 0; i < 6 * 5; ++i) twoGreys.push_back(i % 2 == 0 ? Rgb{60, 60, 60} : Rgb{190, 190, 190});
  // An object image of pure green leaves no pixel to fit, and neither does a picture of no pixels.
  // Both end in the same reason.
  const struct {
    const char* name;
    std::string reference, object;
    const char* reason;
  } cases[] = {
      {"every pixel masked", "ref.bmp", "green.bmp", "no pixel is left to fit"},
      {"an empty reference", "empty.bmp", "empty.bmp", "no pixel is left to fit"},
      {"two greys", "grey.bmp", "grey.bmp", "red channel takes only 2 distinct levels"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeFitPair(dir, 6, 5);
    writeFile(dir.file("green.bmp"), makeBmp(6, 5, std::vector<Rgb>(30, Rgb{0, 255, 0})));
    // Headers alone, for a picture of 0 by 0 pixels.
    writeFile(dir.file("empty.bmp"), bmpHeaders(0, 0, 24));
    writeFile(dir.file("grey.bmp"), makeBmp(6, 5, twoGreys));
    writeFile(dir.file("params.csv"), "old model");
    const RunResult r = runProgram(kTintfit, {c.reference, c.object}, dir.path());
    EXPECT_EQ(r.status, kFailureStatus) << c.name;
    // Searching backwards from position 0 can match at the start alone, so this tests that the
    // line begins with these words.
    EXPECT_EQ(r.err.rfind("tintfit: cannot fit the model: ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    // One newline in all means one line, whichever line end the system uses.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir.file("params.csv")), "old model") << c.name;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by a macro and Clang by __has_feature, hence the two
// branches.
#define TINT_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TINT_UNDER_SANITIZER 1
#endif
#endif

TEST(Tintfit, MemoryExhaustedInTheFitIsReportedInOneLine) {
#ifdef TINT_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit allows";
#endif
  if (underWine()) GTEST_SKIP() << "Wine does not enforce a job's memory limit";
  ScratchDir dir;
  writeFitPair(dir, 2000, 1000);  // 12 MB of byte planes to read; the design alone needs 160 MB
  writeFile(dir.file("params.csv"), "old model");
  // The limit is 120 MiB, about 126 MB: room for the 12 MB of planes but not for the 160 MB
  // design, so reading succeeds and memory runs out within the fit.
  const RunResult r = runProgram(kTintfit, {}, dir.path(), 120u << 20);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tintfit: out of memory; no output was written" + kLineEnd);
  EXPECT_EQ(readFile(dir.file("params.csv")), "old model");
}

// Running out of memory while reading must not be blamed on the file, which is in good order. The
// message therefore has to be the same as for the fit and carry no file name.
TEST(Tintfit, MemoryExhaustedWhileReadingIsNoUnreadableFile) {
#ifdef TINT_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit allows";
#endif
  if (underWine()) GTEST_SKIP() << "Wine does not enforce a job's memory limit";
  ScratchDir dir;
  writeFitPair(dir, 24, 16);
  // A 16-bit PNG of 5000 x 5000 black pixels: a file of some hundred
  // kilobytes whose planes take 150 MB, more than the limit allows.
  constexpr int kSide = 5000;
  // The sample values stay empty because the encoder is handed its rows separately. This object
  // gives the size, channels and depth.
  const Samples huge{kSide, kSide, 3, 16, {}};
  std::vector<png_byte> row(static_cast<std::size_t>(kSide) * 6, 0);
  // All 5000 row pointers lead to the same black row of 30000 bytes, so the test itself does not
  // need the 150 MB it wants the program to ask for.
  std::vector<png_bytep> rows(kSide, row.data());
  FILE* file = std::fopen(dir.file("huge.png").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const bool encoded = pngEncode(file, huge, {}, rows.data());
  // Closing comes first in the condition so that the file is closed, and its last bytes written
  // out, even when the encoding failed.
  ASSERT_TRUE(std::fclose(file) == 0 && encoded);
  writeFile(dir.file("params.csv"), "old model");
  // The huge image is tried as object and as reference, since either read may be the one that runs
  // out. The first list spells out its type because the braced one after it cannot supply one.
  for (const auto& args : {std::vector<std::string>{"ref.bmp", "huge.png"}, {"huge.png", "obj.bmp"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult r = runProgram(kTintfit, args, dir.path(), 120u << 20);
    EXPECT_EQ(r.status, kFailureStatus);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tintfit: out of memory; no output was written" + kLineEnd);
    EXPECT_EQ(readFile(dir.file("params.csv")), "old model");
  }
}

// ---- the line for people --------------------------------------------------------

// The failure line of a missing input, and the line that may follow it.
const std::string kMissing = "missing.bmp" + kReadSuffix;
// Kept without its line end, like kMissing, so that tests can join the two as they need.
const std::string kMissingReason = "tintfit: missing.bmp: cannot be opened for reading";

TEST(ReasonLine, FollowsTheFailureLineWhenAskedFor) {
  ScratchDir dir;
  // An absent value means the variable is unset, which differs from "0" in the environment but
  // gives the same single line here, where standard error is captured.
  for (const auto& [explain, err] : {std::pair<std::optional<std::string>, std::string>{std::nullopt, kMissing},
                                     {"0", kMissing},
                                     {"1", kMissing + kLineEnd + kMissingReason}}) {
    SCOPED_TRACE(explain ? "TINT_EXPLAIN=" + *explain : "TINT_EXPLAIN unset");
    const ScopedEnvironment asked("TINT_EXPLAIN", explain);
    expectFailure(runProgram(kTintfit, {"missing.bmp"}, dir.path()), err);
  }
}

TEST(ReasonLine, SaysWhyInPlainWords) {
  ScratchDir dir;
  writeFitPair(dir, 24, 16);
  writeFitPair(dir, 23, 16, "narrow.bmp", "narrow_obj.bmp");
  tint::writeParams(dir.file("params.csv"), someModel());
  const ScopedEnvironment asked("TINT_EXPLAIN", std::string("1"));
  // Each case expects the fixed failure line first and then the reason, which starts with the
  // program's name and the file's. The bytes C3 97 are the multiplication sign in UTF-8.
  const struct {
    const std::string& program;
    std::vector<std::string> args;
    std::string line;
    std::string reason;
  } cases[] = {
      {kTintfit,
       {"ref.bmp", "narrow.bmp"},
       "narrow.bmp" + kReadSuffix,
       "tintfit: narrow.bmp: the object image (23 \xC3\x97 16) is smaller than the reference (24 \xC3\x97 16)"},
      {kTintapply,
       {"ref.bmp", "no/such/dir/out.bmp"},
       "no/such/dir/out.bmp" + kWriteSuffix,
       "tintapply: no/such/dir/out.bmp: cannot be created or opened for writing: a folder on its path does not exist"},
      {kTintplot, {"missing.csv"}, "missing.csv" + kReadSuffix, "tintplot: missing.csv: cannot be opened for reading"},
      {kTintplot,
       {"params.csv", "/dev/full"},
       "/dev/full" + kWriteSuffix,
       "tintplot: /dev/full: writing it failed: no space is left on the device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Systems without this device skip the case, since the open would fail there for another
    // reason.
    if (c.args.back() == "/dev/full" && !haveDevFull()) continue;
    expectFailure(runProgram(c.program, c.args, dir.path()), c.line + kLineEnd + c.reason);
  }
}

// The name as people read it: UTF-8 on every system (on Windows the program
// is given the name's bytes in the ANSI code page).
TEST(ReasonLine, NamesTheFileInUtf8) {
  const std::string name = nonAsciiFileName();
  std::string utf8 = name;
#ifdef _WIN32
  // The expected spelling depends on the system's code page, since the sample name was chosen to
  // fit it. For a code page without a sample there is nothing to compare with, so the test is
  // skipped.
  switch (GetACP()) {
    case 932:
      utf8 = "\xE5\x85\xA5\xE5\x8A\x9B.bmp";  // 入力.bmp
      break;
    case 1252:
      utf8 = "\xC3\xA9t\xC3\xA9.bmp";  // été.bmp
      break;
    default:
      GTEST_SKIP() << "no sample name for ANSI code page " << GetACP();
  }
#endif
  ScratchDir dir;
  const ScopedEnvironment asked("TINT_EXPLAIN", std::string("1"));
  // The first line repeats the name in the bytes the program was given, and just the second turns
  // it into UTF-8. On systems other than Windows the two are the same.
  expectFailure(runProgram(kTintfit, {name}, dir.path()),
                name + kReadSuffix + kLineEnd + "tintfit: " + utf8 + ": cannot be opened for reading");
}

#ifndef _WIN32
enum class ErrorStream { File, Pipe, Terminal };

// Runs tintfit on a missing reference with standard error on a file, a pipe
// or a terminal, and returns what it wrote there.
std::string errorOnMissingInput(ErrorStream where, const ScratchDir& dir) {
  // Terminal, pipe and file are all set up whichever one is asked for, and the choice is made
  // once, in the descriptor the child puts on its standard error. The rest of the function can
  // then run the same way for each.
  PseudoTerminal terminal;
  const ScratchDir capture;
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("no pipe");
  const int file = open(capture.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int to = where == ErrorStream::File ? file : where == ErrorStream::Pipe ? ends[1] : terminal.terminal();
  const pid_t pid = fork();
  if (pid == 0) {
    // After the fork the child does no more than change folder, redirect and start the program.
    // Status 127 marks a failure of these steps and cannot be taken for the program's own 255.
    if (chdir(dir.path().c_str()) != 0 || dup2(to, 2) != 2) _exit(127);
    execl(kTintfit.c_str(), kTintfit.c_str(), "missing.bmp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent has to give up its writing end, or the loop below would wait for an end of file
  // that never comes.
  close(ends[1]);
  close(file);
  std::string piped;
  char chunk[256];
  // The loop ends when the child exits and the last writing end closes with it. With a file or
  // terminal chosen it reads nothing and simply waits for that moment.
  for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) piped.append(chunk, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  switch (where) {
    case ErrorStream::File:
      return readFile(capture.file("stderr"));
    case ErrorStream::Pipe:
      return piped;
    case ErrorStream::Terminal:
      return terminal.written();
  }
  return "";
}

// Unset, the variable leaves the choice to the kind of stream: a terminal gets the second line, a
// file or pipe does not. Set to "1" it brings the line everywhere and "0" removes it from the
// terminal, while "2" on a pipe does not count as asking.
TEST(ReasonLine, OnATerminalUnlessTurnedOffAndElsewhereOnlyWhenAsked) {
  ScratchDir dir;
  const std::string one = kMissing + "\n";
  const std::string two = kMissing + "\n" + kMissingReason + "\n";
  const struct {
    const char* what;
    ErrorStream where;
    std::optional<std::string> explain;
    std::string err;
  } cases[] = {
      {"a file", ErrorStream::File, std::nullopt, one},
      {"a pipe", ErrorStream::Pipe, std::nullopt, one},
      {"a pipe, 0", ErrorStream::Pipe, "0", one},
      {"a pipe, 2", ErrorStream::Pipe, "2", one},
      {"a pipe, 1", ErrorStream::Pipe, "1", two},
      {"a file, 1", ErrorStream::File, "1", two},
      {"a terminal", ErrorStream::Terminal, std::nullopt, two},
      {"a terminal, 1", ErrorStream::Terminal, "1", two},
      {"a terminal, 0", ErrorStream::Terminal, "0", one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in this process before the fork, so the child inherits it through execl.
    const ScopedEnvironment asked("TINT_EXPLAIN", c.explain);
    EXPECT_EQ(errorOnMissingInput(c.where, dir), c.err);
  }
}
#endif

// ---- tintplot ------------------------------------------------------------------

TEST(Tintplot, DefaultNamesDrawParamsIntoCurve) {
  ScratchDir dir, scratch;
  tint::writeParams(dir.file("params.csv"), someModel());
  expectSuccess(runProgram(kTintplot, {}, dir.path()));
  const tint::Chart chart = tint::drawChart(someModel());
  tint::writeImage(scratch.file("want.bmp"), chart.red, chart.green, chart.blue);
  const std::string file = readFile(dir.file("curve.bmp"));
  // The chart is 768 pixels wide, 3 bytes each, so a row takes 2304 bytes, already a multiple of
  // four and in need of no padding. With 768 rows and 54 bytes of headers the file has 1769526
  // bytes.
  EXPECT_EQ(file.size(), 54u + 2304u * 768u);
  // A BMP header holds the size of the whole file at byte 2 and that of the pixel data alone at
  // byte 34.
  EXPECT_EQ(getU32(file, 2), 54u + 2304u * 768u);
  EXPECT_EQ(getU32(file, 34), 2304u * 768u);
  EXPECT_EQ(file, readFile(scratch.file("want.bmp")));
}

TEST(Tintplot, NamesAreParametersThenChartAndAShortFileDrawsZeros) {
  ScratchDir dir, scratch;
  // An empty parameter file is not an error: no coefficient is given, so the chart is that of a
  // table of zeros.
  writeFile(dir.file("model.txt"), "");
  expectSuccess(runProgram(kTintplot, {"model.txt", "chart.bmp", "extra"}, dir.path()));
  const tint::Chart chart = tint::drawChart(tint::CoefficientTable{});
  tint::writeImage(scratch.file("want.bmp"), chart.red, chart.green, chart.blue);
  EXPECT_EQ(readFile(dir.file("chart.bmp")), readFile(scratch.file("want.bmp")));
}

TEST(Tintplot, ReportsUnreadableParametersAndUnwritableCharts) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), someModel());
  fs::create_directory(dir.file("folder"));
  expectFailure(runProgram(kTintplot, {"missing.csv"}, dir.path()), "missing.csv" + kReadSuffix);
  expectFailure(runProgram(kTintplot, {"folder"}, dir.path()), "folder" + kReadSuffix);
  // Neither failed read may leave a chart behind under the default name, which both runs would
  // have used.
  EXPECT_FALSE(fs::exists(dir.file("curve.bmp")));
  expectFailure(runProgram(kTintplot, {"params.csv", "no/dir/c.bmp"}, dir.path()), "no/dir/c.bmp" + kWriteSuffix);
  // An empty chart name is tried as it stands instead of falling back on curve.bmp, so the line is
  // the suffix with no name before it.
  expectFailure(runProgram(kTintplot, {"params.csv", ""}, dir.path()), kWriteSuffix);
}

}  // namespace
