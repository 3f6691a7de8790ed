// The same bits on every machine and every build: the demonstration
// sample's outputs, made by the programs, against digests committed when
// they were first checked. Every other bit-for-bit test compares two
// computations of one build; this one fails when a compiler, a library
// version or a flag changes what the programs write.
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"
#include "support.h"

namespace {

using namespace testing_support;

TEST(PinnedBits, TheSampleGivesTheCommittedParametersChartCorrectionAndReport) {
  ScratchDir dir;
  ASSERT_EQ(runProgram(TINTSAMPLE_PATH, {"make", "."}, dir.path()).status, 0);
  expectSuccess(runProgram(TINTFIT_PATH, {"ref.bmp", "obj.bmp", "params.csv"}, dir.path()));
  expectSuccess(runProgram(TINTPLOT_PATH, {"params.csv", "curve.bmp"}, dir.path()));
  expectSuccess(runProgram(TINTAPPLY_PATH, {"obj.bmp", "corrected.bmp", "params.csv"}, dir.path()));
  const RunResult check = runProgram(TINTCHECK_PATH, {"ref.bmp", "obj.bmp", "params.csv", "errormap.bmp"}, dir.path());
  ASSERT_EQ(check.status, 0) << check.err;

  const struct {
    const char* file;
    const char* digest;
  } pinned[] = {
      {"params.csv", "c7d1ae941bf650564e8b0ead603287d60da2b96fc5cc9b1069a8d60c444c225b"},
      {"curve.bmp", "6ec0e7312bd31c248c40e8899a9658a1a55a7bd0df4c7226704eaeed8a6bb8dd"},
      {"corrected.bmp", "40bdb4c971c513237ab30aedd51b63054cdf02704da69f9b943cc888952a1114"},
      {"errormap.bmp", "c13d18f8461a77eec35b2449629fd41b9ef789a4f3cd3faccae5da8b8edb6512"},
  };
  for (const auto& p : pinned) EXPECT_EQ(sha256Hex(readFile(dir.file(p.file))), p.digest) << p.file;
  // The report is text: on Windows its lines end in CR LF, and the digest is of the "\n" form.
  // (Pinned again when the report came to name its colour space on its second
  // line, "colour space: sRGB"; the other lines are those of the digest before,
  // 25db382f36c3f840f4ffaa1aa2d943a18f968f27725b04ba50ee63e13c7c09e0. And
  // again when it came to give the shares of the pixels above 1, 2, 5 and 10
  // on four lines after "dE2000 max"; without them the digest was
  // 6db4770ac0ccbd1e5f7350fb20fd36d6689eba115b9b49f3559f8001f304c2af.)
  EXPECT_EQ(check.out, inTextMode(fromTextMode(check.out)));
  EXPECT_EQ(sha256Hex(fromTextMode(check.out)), "e79ba737abcd5e560d2a98741ae44df2eb469d953205b5e7ca4f1c5a76894c1d")
      << "tintcheck's report:\n"
      << check.out;
}

}  // namespace
