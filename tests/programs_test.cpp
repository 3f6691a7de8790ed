// The three programs run as a user runs them: file names on the command line,
// one line on standard error and status 255 on failure, nothing else printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cmath>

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
  Image im;
  readPlanes(inputBmp, im.r, im.g, im.b);
  correctPlanes(im, table);
  tint::writeImage(dir.file("expected.bmp"), im.r, im.g, im.b);
  return readFile(dir.file("expected.bmp"));
}

class Tintapply : public ::testing::Test {
 protected:
  void SetUp() override {
    tint::writeParams(dir.file("params.csv"), someModel());
    writeFile(dir.file("input.bmp"), makeBmp(5, 3, asymmetricPixels(5, 3)));
  }
  ScratchDir dir;
  ScratchDir scratch;
};

TEST_F(Tintapply, DefaultNamesCorrectInputIntoOutput) {
  expectSuccess(runProgram(kTintapply, {}, dir.path()));
  EXPECT_EQ(readFile(dir.file("output.bmp")), expectedCorrection(dir.file("input.bmp"), someModel(), scratch));
}

TEST_F(Tintapply, NamesAreInputOutputParametersAndExtrasAreIgnored) {
  fs::rename(dir.file("params.csv"), dir.file("model.txt"));
  fs::rename(dir.file("input.bmp"), dir.file("in.bmp"));
  expectSuccess(runProgram(kTintapply, {"in.bmp", "out.bmp", "model.txt", "extra", "more"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("out.bmp")), expectedCorrection(dir.file("in.bmp"), someModel(), scratch));
  EXPECT_FALSE(fs::exists(dir.file("output.bmp")));
}

TEST_F(Tintapply, CorrectsAFileInPlace) {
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

TEST_F(Tintapply, ReportsTheFirstFailedStepAndLeavesTheOutputAlone) {
  writeFile(dir.file("output.bmp"), "old contents");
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
    EXPECT_EQ(readFile(dir.file("output.bmp")), "old contents");
  }
}

TEST_F(Tintapply, ReportsFilesWithoutReadPermission) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits; programs_windows_test locks files instead";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
#endif
  writeFile(dir.file("locked.bmp"), readFile(dir.file("input.bmp")));
  fs::permissions(dir.file("locked.bmp"), fs::perms::none);
  expectFailure(runProgram(kTintapply, {"locked.bmp"}, dir.path()), "locked.bmp" + kReadSuffix);
  fs::permissions(dir.file("params.csv"), fs::perms::none);
  expectFailure(runProgram(kTintapply, {}, dir.path()), "params.csv" + kReadSuffix);
}

TEST_F(Tintapply, ReportsAnOutputThatCannotBeWritten) {
  fs::create_directory(dir.file("folder"));
  std::vector<std::string> outputs = {"no/such/dir/out.bmp", "folder", ""};
  if (haveDevFull()) outputs.push_back("/dev/full");
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    expectFailure(runProgram(kTintapply, {"input.bmp", output}, dir.path()), output + kWriteSuffix);
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

// ---- tintfit ------------------------------------------------------------------

// A reference of many distinct colours and an object image through a tint.
void writeFitPair(const ScratchDir& dir, int width, int height, const std::string& ref = "ref.bmp",
                  const std::string& obj = "obj.bmp") {
  std::vector<Rgb> refPixels, objPixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p{static_cast<std::uint8_t>((x * 255) / std::max(1, width - 1)),
                  static_cast<std::uint8_t>((y * 255) / std::max(1, height - 1)),
                  static_cast<std::uint8_t>((x * 37 + y * 91) % 256)};
      refPixels.push_back(p);
      objPixels.push_back({static_cast<std::uint8_t>(p.r * 3 / 4 + 20), static_cast<std::uint8_t>(p.g * p.g / 255),
                           static_cast<std::uint8_t>(255 - p.b / 2)});
    }
  }
  writeFile(dir.file(ref), makeBmp(width, height, refPixels));
  writeFile(dir.file(obj), makeBmp(width, height, objPixels));
}

std::string expectedParams(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                           const ScratchDir& scratch) {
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
  expectSuccess(runProgram(kTintfit, {"b.bmp", "a.bmp", "model.csv", "extra"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("model.csv")), expectedParams(dir, "b.bmp", "a.bmp", scratch));
}

TEST(Tintfit, ReportsTheFirstUnreadableImageAndLeavesTheParametersAlone) {
  ScratchDir dir;
  writeFitPair(dir, 24, 16);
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
    expectFailure(runProgram(kTintfit, {"ref.bmp", "obj.bmp", "/dev/full"}, dir.path()), "/dev/full" + kWriteSuffix);
  }
}

TEST(Tintfit, AFullyMaskedImageStillWritesAParameterFile) {
  ScratchDir dir;
  writeFitPair(dir, 6, 5);
  writeFile(dir.file("green.bmp"), makeBmp(6, 5, std::vector<Rgb>(30, Rgb{0, 255, 0})));
  expectSuccess(runProgram(kTintfit, {"ref.bmp", "green.bmp"}, dir.path()));
  tint::CoefficientTable t{};
  tint::readParams(dir.file("params.csv"), t);
  for (double v : t) EXPECT_FALSE(std::isfinite(v)) << v;
}

TEST(Tintfit, AnEmptyReferenceWritesAParameterFile) {
  ScratchDir dir;
  writeFile(dir.file("empty.bmp"), bmpHeaders(0, 0, 24));
  expectSuccess(runProgram(kTintfit, {"empty.bmp", "empty.bmp"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("params.csv")).size(), 726u);
}

#if defined(__SANITIZE_ADDRESS__)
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
  const RunResult r = runProgram(kTintfit, {}, dir.path(), 120u << 20);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tintfit: out of memory; no output was written" + kLineEnd);
  EXPECT_EQ(readFile(dir.file("params.csv")), "old model");
}

// ---- tintplot ------------------------------------------------------------------

TEST(Tintplot, DefaultNamesDrawParamsIntoCurve) {
  ScratchDir dir, scratch;
  tint::writeParams(dir.file("params.csv"), someModel());
  expectSuccess(runProgram(kTintplot, {}, dir.path()));
  const tint::Chart chart = tint::drawChart(someModel());
  tint::writeImage(scratch.file("want.bmp"), chart.red, chart.green, chart.blue);
  const std::string file = readFile(dir.file("curve.bmp"));
  EXPECT_EQ(file.size(), 54u + 2304u * 768u);
  EXPECT_EQ(getU32(file, 2), 54u + 2304u * 768u);
  EXPECT_EQ(getU32(file, 34), 2304u * 768u);
  EXPECT_EQ(file, readFile(scratch.file("want.bmp")));
}

TEST(Tintplot, NamesAreParametersThenChartAndAShortFileDrawsZeros) {
  ScratchDir dir, scratch;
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
  EXPECT_FALSE(fs::exists(dir.file("curve.bmp")));
  expectFailure(runProgram(kTintplot, {"params.csv", "no/dir/c.bmp"}, dir.path()), "no/dir/c.bmp" + kWriteSuffix);
  expectFailure(runProgram(kTintplot, {"params.csv", ""}, dir.path()), kWriteSuffix);
}

}  // namespace
