// The pixels left out, through tintfit and tintcheck as a user runs them: a
// green mask spoilt by JPEG compression is warned of (one line, status 0),
// --mask leaves a mask image's black pixels out (a fit with the bits of the
// object painted green there), and the options' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "encoders.h"
#include "environment.h"
#include "image/load.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintfit = TINTFIT_PATH;
const std::string kTintcheck = TINTCHECK_PATH;
const std::string kTintapply = TINTAPPLY_PATH;

constexpr int kWidth = 160, kHeight = 120;

bool inBlock(int x, int y) { return x >= 50 && x < 110 && y >= 30 && y < 70; }

// The scene: smooth colours with grain. The reference as a PNG; the object
// image through a tint, a block painted pure green, as a JPEG (quality 90,
// 4:2:0); the mask of the block as a grey PNG, black on white.
void writeScene(const ScratchDir& dir) {
  Samples ref{kWidth, kHeight, 3, 8, {}}, obj = ref, mask{kWidth, kHeight, 1, 8, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int c[3] = {30 + x, 40 + y + (x * y) % 7, 200 - x / 2 - (x + 2 * y) % 5};
      for (int k = 0; k < 3; ++k) {
        ref.values.push_back(static_cast<std::uint16_t>(c[k]));
        const int tinted = k == 0 ? c[k] * 9 / 10 : k == 1 ? c[k] + 12 : c[k] * c[k] / 255;
        obj.values.push_back(static_cast<std::uint16_t>(inBlock(x, y) ? (k == 1 ? 255 : 0) : tinted));
      }
      mask.values.push_back(inBlock(x, y) ? 0 : 255);
    }
  }
  writePngFile(dir.file("ref.png"), ref);
  writeJpegFile(dir.file("obj.jpg"), obj, [] {
    JpegOptions o;
    o.quality = 90;
    return o;
  }());
  PngOptions grey;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  writePngFile(dir.file("mask.png"), mask, grey);
  // A mask that leaves nothing out.
  for (std::uint16_t& v : mask.values) v = 255;
  writePngFile(dir.file("white.png"), mask, grey);
}

// The object image as the JPEG decodes, painted pure green at the block:
// what the mask should make of it.
void writePaintedObject(const ScratchDir& dir) {
  const tint::ByteImage obj = std::get<tint::ByteImage>(tint::readImage(dir.file("obj.jpg")));
  Samples painted{kWidth, kHeight, 3, 8, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool green = inBlock(x, y);
      painted.values.push_back(green ? 0 : obj.red(y, x));
      painted.values.push_back(green ? 255 : obj.green(y, x));
      painted.values.push_back(green ? 0 : obj.blue(y, x));
    }
  }
  writePngFile(dir.file("painted.png"), painted);
}

const std::string kWarning = ": warning: obj.jpg: ";

// Without a mask, tintfit and tintcheck warn of the spoilt green of a JPEG
// on one line and succeed; with one (even one that leaves nothing out), they
// do not warn.
TEST(SpoiltMask, IsWarnedOfOnOneLineWithoutAMaskAndTheRunSucceeds) {
  ScratchDir dir;
  writeScene(dir);
  ASSERT_EQ(runProgram(kTintfit, {"ref.png", "obj.jpg", "params.csv"}, dir.path()).status, 0);
  const struct {
    const std::string& program;
    std::vector<std::string> args;
    bool warned;
  } cases[] = {
      {kTintfit, {"ref.png", "obj.jpg", "out.csv"}, true},
      {kTintcheck, {"ref.png", "obj.jpg", "params.csv"}, true},
      {kTintcheck, {"--json", "ref.png", "obj.jpg", "params.csv"}, true},
      {kTintfit, {"obj.jpg", "obj.jpg", "out.csv"}, true},  // the reference too; one line for the two names alike
      {kTintfit, {"--mask", "mask.png", "ref.png", "obj.jpg", "out.csv"}, false},
      {kTintfit, {"--mask", "white.png", "ref.png", "obj.jpg", "out.csv"}, false},
      {kTintcheck, {"--mask", "mask.png", "--json", "ref.png", "obj.jpg", "params.csv"}, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = runProgram(c.program, c.args, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string err = fromTextMode(r.err);
    if (!c.warned) {
      EXPECT_EQ(err, "");
      continue;
    }
    const std::string name = c.program == kTintfit ? "tintfit" : "tintcheck";
    EXPECT_EQ(err.rfind(name + kWarning, 0), 0u) << err;
    EXPECT_NE(err.find("--mask"), std::string::npos);
    // One line for each JPEG named: twice when both names are the JPEG.
    const auto lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_EQ(lines, c.args[0] == "obj.jpg" ? 2 : 1) << err;
  }
}

// A mask that leaves out exactly the block gives the bits of a fit whose
// object image was painted pure green there; tintcheck counts the block
// among the pixels left out, and says why.
TEST(MaskImage, AFitWithAMaskIsTheFitOfTheObjectPaintedGreen) {
  ScratchDir dir;
  writeScene(dir);
  writePaintedObject(dir);
  expectSuccess(runProgram(kTintfit, {"--mask", "mask.png", "ref.png", "obj.jpg", "masked.csv"}, dir.path()));
  expectSuccess(runProgram(kTintfit, {"ref.png", "painted.png", "painted.csv"}, dir.path()));
  ASSERT_EQ(runProgram(kTintfit, {"ref.png", "obj.jpg", "unmasked.csv"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("masked.csv")), readFile(dir.file("painted.csv")));
  EXPECT_NE(readFile(dir.file("masked.csv")), readFile(dir.file("unmasked.csv")));

  const RunResult masked =
      runProgram(kTintcheck, {"--mask", "mask.png", "ref.png", "obj.jpg", "masked.csv"}, dir.path());
  const RunResult painted = runProgram(kTintcheck, {"ref.png", "painted.png", "masked.csv"}, dir.path());
  ASSERT_EQ(masked.status, 0);
  const std::string head = "pixels: " + std::to_string(kWidth * kHeight - 60 * 40) + " compared, 2400 left out ";
  EXPECT_EQ(fromTextMode(masked.out).rfind(head + "(pure green in either image, or black in the mask)\n", 0), 0u)
      << masked.out;
  EXPECT_EQ(fromTextMode(painted.out).rfind(head + "(pure green in either image)\n", 0), 0u) << painted.out;
  // Past the first line, the same report.
  EXPECT_EQ(masked.out.substr(masked.out.find('\n')), painted.out.substr(painted.out.find('\n')));
  const RunResult json =
      runProgram(kTintcheck, {"--json", "--mask", "mask.png", "ref.png", "obj.jpg", "masked.csv"}, dir.path());
  EXPECT_NE(json.out.find("\"parameters\": \"masked.csv\", \"mask\": \"mask.png\", \"colour_space\""),
            std::string::npos)
      << json.out;
}

// A mask that cannot be used is a read failure of the mask, after the two
// images and before the parameter file; with a reason when asked. An
// option's value missing or given twice: one line, nothing read or written.
TEST(MaskImage, AnUnusableMaskOrAMisgivenOptionIsReportedAndNothingIsWritten) {
  ScratchDir dir;
  writeScene(dir);
  Samples small{kWidth - 1, kHeight, 1, 8, std::vector<std::uint16_t>((kWidth - 1) * kHeight, 0)};
  PngOptions grey;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  writePngFile(dir.file("small.png"), small, grey);
  writeFile(dir.file("out.csv"), "old");
  writeFile(dir.file("--mask"), "a file named --mask");
  const ScopedEnvironment asked("TINT_EXPLAIN", std::string("1"));
  const std::string smaller = "the mask (159 \xC3\x97 120) is smaller than the reference (160 \xC3\x97 120)";
  const struct {
    const std::string& program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {kTintfit,
       {"--mask", "small.png", "ref.png", "obj.jpg", "out.csv"},
       "small.png" + kReadSuffix + kLineEnd + "tintfit: small.png: " + smaller},
      {kTintcheck,
       {"--mask", "small.png", "ref.png", "obj.jpg", "missing.csv", "out.csv"},
       "small.png" + kReadSuffix + kLineEnd + "tintcheck: small.png: " + smaller},
      {kTintfit,
       {"--mask", "missing.png", "ref.png", "obj.jpg", "out.csv"},
       "missing.png" + kReadSuffix + kLineEnd + "tintfit: missing.png: cannot be opened for reading"},
      {kTintfit,
       {"--mask", "mask.png", "missing.png", "obj.jpg", "out.csv"},
       "missing.png" + kReadSuffix + kLineEnd + "tintfit: missing.png: cannot be opened for reading"},
      {kTintfit, {"--mask"}, "tintfit: --mask needs a file name after it"},
      {kTintcheck, {"--json", "--mask"}, "tintcheck: --mask needs a file name after it"},
      {kTintfit,
       {"--mask", "mask.png", "--mask", "mask.png", "ref.png", "obj.jpg", "out.csv"},
       "tintfit: --mask is given twice"},
      {kTintcheck,
       {"--mask", "mask.png", "--json", "--mask", "mask.png", "ref.png", "obj.jpg", "params.csv", "out.csv"},
       "tintcheck: --mask is given twice"},
      {kTintapply, {"--profile"}, "tintapply: --profile needs a file name after it"},
      {kTintapply,
       {"--profile", "none", "--profile", "none", "ref.png", "out.csv"},
       "tintapply: --profile is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    expectFailure(runProgram(c.program, c.args, dir.path()), c.err);
    EXPECT_EQ(readFile(dir.file("out.csv")), "old");
  }
}

}  // namespace
