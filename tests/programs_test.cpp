// The three programs run as a user runs them: file names on the command line,
// one line on standard error and status 255 on failure, nothing else printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply/apply.h"
#include "imageio/params.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintfit = TINTFIT_PATH;
const std::string kTintplot = TINTPLOT_PATH;
const std::string kTintapply = TINTAPPLY_PATH;

const std::string kReadSuffix =
    "\x20\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
const std::string kWriteSuffix =
    "\x20\x82\xCC\x8F\x91\x82\xAB\x8F\x6F\x82\xB5\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

constexpr int kFailureStatus = 255;  // -1 as an 8-bit exit status

void expectSuccess(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

void expectFailure(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line + "\n");
}

// A model with every kind of term, so a mix-up of positions shows.
tint::CoefficientTable someModel() {
  tint::CoefficientTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.05 * static_cast<double>(i % 7) - 0.1;
  t[0] = 0.9;
  t[10] = 1.1;
  t[20] = 0.8;
  return t;
}

// The corrected file the program should write, computed with the library.
std::string expectedCorrection(const std::string& inputBmp, const tint::CoefficientTable& table,
                               const ScratchDir& dir) {
  Image im;
  tint::readBmp(inputBmp, im.r, im.g, im.b);
  tint::applyCoefficients(im.r, im.g, im.b, table);
  tint::writeBmp(dir.file("expected.bmp"), im.r, im.g, im.b);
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

TEST_F(Tintapply, AShortParameterFileLeavesTheOtherCoefficientsZero) {
  writeFile(dir.file("params.csv"), "0.5,\n");  // red output = 0.5·R; all else zero
  expectSuccess(runProgram(kTintapply, {}, dir.path()));
  tint::CoefficientTable t{};
  t[0] = 0.5;
  EXPECT_EQ(readFile(dir.file("output.bmp")), expectedCorrection(dir.file("input.bmp"), t, scratch));
}

TEST_F(Tintapply, ReportsTheFirstFailedStepAndLeavesTheOutputAlone) {
  writeFile(dir.file("output.bmp"), "old contents");
  writeFile(dir.file("bad.bmp"), "BM but far too short");
  fs::create_directory(dir.file("folder"));
  const std::string nonAscii = "\xE5\x85\xA5\xE5\x8A\x9B.bmp";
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

TEST_F(Tintapply, ReportsAnOutputThatCannotBeWritten) {
  fs::create_directory(dir.file("folder"));
  std::vector<std::string> outputs = {"no/such/dir/out.bmp", "folder", ""};
  if (fs::exists("/dev/full")) outputs.push_back("/dev/full");
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    expectFailure(runProgram(kTintapply, {"input.bmp", output}, dir.path()), output + kWriteSuffix);
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

}  // namespace
