// tintexport run as a user runs it, and its tables applied by the programs
// they are made for: ffmpeg's lut3d filter takes the .cube, Little CMS's
// tificc the device link; each must give tintapply's colours within a
// level on average.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "encoders.h"
#include "export/cube.h"
#include "export/devicelink.h"
#include "fixtures.h"
#include "image/load.h"
#include "model/params.h"
#include "platform/names.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintexport = TINTEXPORT_PATH;

// A model with every kind of term and of both signs, so that a mix-up of
// positions shows, and that the tables limit values at both ends.
tint::CoefficientTable someModel() { return cornerTables()[0].second; }

// Sets an environment variable for the programs this process starts.
void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

void unsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

class Tintexport : public ::testing::Test {
 protected:
  void SetUp() override { tint::writeParams(dir.file("params.csv"), someModel()); }
  void TearDown() override { unsetEnvironment("SOURCE_DATE_EPOCH"); }

  std::string cube(int size, const std::string& parametersName) {
    tint::writeCube(scratch.file("want.cube"), someModel(), size, parametersName);
    return readFile(scratch.file("want.cube"));
  }

  ScratchDir dir;
  ScratchDir scratch;
};

TEST_F(Tintexport, DefaultNamesWriteParamsAsA33PointCube) {
  expectSuccess(runProgram(kTintexport, {}, dir.path()));
  const std::string file = readFile(dir.file("model.cube"));
  EXPECT_NE(file.find("\nLUT_3D_SIZE 33\n"), std::string::npos);
  EXPECT_EQ(file, cube(33, "params.csv"));
}

TEST_F(Tintexport, NamesAreParametersOutputAndSizeAndExtrasAreIgnored) {
  tint::writeParams(dir.file("model.txt"), someModel());
  expectSuccess(runProgram(kTintexport, {"model.txt", "grade.CUBE", "0005", "extra", "more"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("grade.CUBE")), cube(5, "model.txt"));
  EXPECT_FALSE(fs::exists(dir.file("model.cube")));
}

// The title names the parameter file in its characters, its name read by
// fileNameInUtf8 (platform/names.h, whose own tests read Windows names in
// the ANSI code page).
TEST_F(Tintexport, TheTitleNamesTheParameterFileAsPeopleReadIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a file named by ANSI bytes could not be made here under Wine; POSIX names are tested";
#endif
  std::string name = nonAsciiFileName();
  name.replace(name.size() - 4, 4, ".csv");
  ASSERT_EQ(std::rename(dir.file("params.csv").c_str(), dir.file(name).c_str()), 0);
  expectSuccess(runProgram(kTintexport, {name, "model.cube", "2"}, dir.path()));
  const std::string file = readFile(dir.file("model.cube"));
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), tint::cubeTitleLine(tint::fileNameInUtf8(name)));
#ifndef _WIN32
  EXPECT_EQ(file.substr(0, file.find('\n') + 1), "TITLE \"tint colour model from \xE5\x85\xA5\xE5\x8A\x9B.csv\"\n");
#endif
}

TEST_F(Tintexport, IccAndIcmNamesGetADeviceLinkDatedBySourceDateEpoch) {
  setEnvironment("SOURCE_DATE_EPOCH", "951825599");
  for (const char* name : {"link.icc", "link.ICM"}) {
    SCOPED_TRACE(name);
    expectSuccess(runProgram(kTintexport, {"params.csv", name, "9"}, dir.path()));
    EXPECT_EQ(readFile(dir.file(name)), tint::deviceLinkProfile(someModel(), 9, "params.csv", 951825599));
  }
}

TEST_F(Tintexport, ADeviceLinkIsDatedByTheRunWithoutSourceDateEpoch) {
  unsetEnvironment("SOURCE_DATE_EPOCH");
  const std::time_t before = std::time(nullptr);
  expectSuccess(runProgram(kTintexport, {"params.csv", "link.icc", "3"}, dir.path()));
  const std::time_t after = std::time(nullptr);
  const std::string bytes = readFile(dir.file("link.icc"));
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  ASSERT_NE(profile, nullptr);
  std::tm created{};
  const bool dated = cmsGetHeaderCreationDateTime(profile, &created);
  cmsCloseProfile(profile);
  ASSERT_TRUE(dated);
  // The same time, as a count of seconds, by the calendar of deviceLinkProfile.
  std::int64_t seconds = -1;
  for (std::int64_t t = before; t <= after; ++t) {
    if (bytes == tint::deviceLinkProfile(someModel(), 3, "params.csv", t)) seconds = t;
  }
  EXPECT_NE(seconds, -1) << "created " << created.tm_year + 1900 << "-" << created.tm_mon + 1 << "-" << created.tm_mday
                         << " " << created.tm_hour << ":" << created.tm_min << ":" << created.tm_sec;
}

// The size is checked first: nothing is read or written, the parameter file
// may even be missing, and the output keeps what it held.
TEST_F(Tintexport, ASizeOutOfRangeIsRefusedBeforeAnyFileIsTouched) {
  writeFile(dir.file("model.cube"), "old table");
  writeFile(dir.file("link.icc"), "old profile");
  const struct {
    const char* output;
    const char* size;
    const char* range;
  } cases[] = {
      {"model.cube", "0", "2 to 256"},
      {"model.cube", "1", "2 to 256"},
      {"model.cube", "257", "2 to 256"},
      {"model.cube", "x", "2 to 256"},
      {"model.cube", "", "2 to 256"},
      {"model.cube", "3.5", "2 to 256"},
      {"model.cube", "-3", "2 to 256"},
      {"model.cube", " 33", "2 to 256"},
      {"model.cube", "0x21", "2 to 256"},
      {"model.cube", "99999999999999999999", "2 to 256"},
      {"link.icc", "256", "2 to 255 for an ICC device link"},
      {"link.icc", "1", "2 to 255 for an ICC device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " \"" + c.size + "\"");
    for (const char* params : {"params.csv", "missing.csv"}) {
      const RunResult r = runProgram(kTintexport, {params, c.output, c.size}, dir.path());
      EXPECT_EQ(r.status, kFailureStatus);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("tintexport: SIZE must be a whole number from ") + c.range + ", not \"" + c.size +
                           "\"; nothing was written" + kLineEnd);
    }
  }
  EXPECT_EQ(readFile(dir.file("model.cube")), "old table");
  EXPECT_EQ(readFile(dir.file("link.icc")), "old profile");
}

TEST_F(Tintexport, ANameOfAnotherFormatIsAWriteFailure) {
  writeFile(dir.file("model.txt"), "old");
  for (const char* name : {"model.txt", "model", "model.cube.txt", "table.icc.png", "cube", "dir.cube/model"}) {
    SCOPED_TRACE(name);
    expectFailure(runProgram(kTintexport, {"params.csv", name}, dir.path()), name + kWriteSuffix);
  }
  EXPECT_EQ(readFile(dir.file("model.txt")), "old");
  EXPECT_FALSE(fs::exists(dir.file("model")));
  // The line for people says why.
  setEnvironment("TINT_EXPLAIN", "1");
  const RunResult r = runProgram(kTintexport, {"params.csv", "model.txt"}, dir.path());
  unsetEnvironment("TINT_EXPLAIN");
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.err, "model.txt" + kWriteSuffix + kLineEnd +
                       "tintexport: model.txt: ends in neither .cube (a 3D LUT) nor .icc or .icm (an ICC device "
                       "link), the formats tintexport writes" +
                       kLineEnd);
}

TEST_F(Tintexport, ReportsTheFirstFailedStepAndLeavesTheOutputAlone) {
  writeFile(dir.file("model.cube"), "old table");
  fs::create_directory(dir.file("folder"));
  fs::create_directory(dir.file("folder.cube"));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"parameters_missing", {"missing.csv"}, "missing.csv" + kReadSuffix},
      {"parameters_directory", {"folder"}, "folder" + kReadSuffix},
      {"parameters_before_output", {"missing.csv", "model.txt"}, "missing.csv" + kReadSuffix},
      {"output_folder_missing", {"params.csv", "no/dir/m.cube"}, "no/dir/m.cube" + kWriteSuffix},
      {"output_a_folder", {"params.csv", "folder.cube"}, "folder.cube" + kWriteSuffix},
      {"output_profile_folder_missing", {"params.csv", "no/dir/m.icc"}, "no/dir/m.icc" + kWriteSuffix},
      {"output_empty_name", {"params.csv", ""}, kWriteSuffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(runProgram(kTintexport, c.args, dir.path()), c.line);
    EXPECT_EQ(readFile(dir.file("model.cube")), "old table");
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

TEST_F(Tintexport, AFullDeviceIsAWriteFailure) {
  if (!haveDevFull()) GTEST_SKIP() << "no /dev/full";
  // Named by a link whose name asks for each format.
  for (const char* name : {"full.cube", "full.icc"}) {
    SCOPED_TRACE(name);
    fs::create_symlink("/dev/full", dir.file(name));
    expectFailure(runProgram(kTintexport, {"params.csv", name, "17"}, dir.path()), name + kWriteSuffix);
  }
}

// ---- the tables in the programs they are made for -------------------------

#if defined(TINT_FFMPEG) || defined(TINT_TIFICC)
// Every sample of an image file (8 or 16 bits), red, green, blue a pixel.
std::vector<int> samplesOf(const std::string& path, int& depth) {
  const tint::AnyImage image = tint::readImage(path);
  std::vector<int> out;
  std::visit(
      [&](const auto& im) {
        depth = sizeof(im.red(0, 0)) * 8;
        for (Eigen::Index y = 0; y < im.height(); ++y) {
          for (Eigen::Index x = 0; x < im.width(); ++x) {
            out.push_back(im.red(y, x));
            out.push_back(im.green(y, x));
            out.push_back(im.blue(y, x));
          }
        }
      },
      image);
  return out;
}

struct Difference {
  double mean = 0.0;  // in levels of the files' depth
  int largest = 0;
};

// How far the client's output is from tintapply's, sample by sample.
Difference differenceOf(const std::string& client, const std::string& tintapply, int wantDepth) {
  int depthA = 0, depthB = 0;
  const std::vector<int> a = samplesOf(client, depthA);
  const std::vector<int> b = samplesOf(tintapply, depthB);
  EXPECT_EQ(depthA, wantDepth);
  EXPECT_EQ(depthB, wantDepth);
  EXPECT_EQ(a.size(), b.size());
  Difference d;
  if (a.empty() || a.size() != b.size()) return d;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int e = std::abs(a[i] - b[i]);
    sum += e;
    d.largest = std::max(d.largest, e);
  }
  d.mean = sum / static_cast<double>(a.size());
  return d;
}

void report(const char* what, const Difference& d, int depth) {
  std::printf("%s: mean %.3f, largest %d levels of %d bits\n", what, d.mean, d.largest, depth);
  std::fflush(stdout);  // before the next program is started, which would write it again
  ::testing::Test::RecordProperty(std::string(what) + " mean", std::to_string(d.mean));
  ::testing::Test::RecordProperty(std::string(what) + " largest", d.largest);
}
#endif

// The demonstration sample, small: a photograph-like scene and the same
// scene through a tint, fitted by tintfit, corrected by tintapply.
class Clients : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProgram(TINTSAMPLE_PATH, {"make", ".", "96", "64"}, dir.path()).status, 0);
    expectSuccess(runProgram(TINTFIT_PATH, {"ref.bmp", "obj.bmp", "params.csv"}, dir.path()));
  }
  ScratchDir dir;
};

TEST_F(Clients, FfmpegsLut3dGivesTintapplysColoursWithinALevelOnAverage) {
#ifndef TINT_FFMPEG
  GTEST_SKIP() << "no ffmpeg in this build (scripts/setup.sh installs it; Windows builds have none)";
#else
  expectSuccess(runProgram(kTintexport, {"params.csv", "model.cube"}, dir.path()));
  expectSuccess(runProgram(TINTAPPLY_PATH, {"obj.bmp", "corrected.png", "params.csv"}, dir.path()));
  for (const char* interpolation : {"tetrahedral", "trilinear"}) {
    SCOPED_TRACE(interpolation);
    const std::string out = std::string("lut3d-") + interpolation + ".png";
    const RunResult r =
        runProgram(TINT_FFMPEG,
                   {"-nostdin", "-v", "error", "-i", "obj.bmp", "-vf",
                    std::string("lut3d=file=model.cube:interp=") + interpolation, "-pix_fmt", "rgb24", "-y", out},
                   dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Difference d = differenceOf(dir.file(out), dir.file("corrected.png"), 8);
    report((std::string("ffmpeg lut3d ") + interpolation + ", 8-bit").c_str(), d, 8);
    // ffmpeg truncates its results to whole levels, half a level down on average.
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LE(d.largest, 6);
  }
#endif
}

TEST_F(Clients, TificcWithTheDeviceLinkGivesTintapplysColoursWithinALevelOnAverage) {
#ifndef TINT_TIFICC
  GTEST_SKIP() << "no tificc in this build (scripts/setup.sh installs liblcms2-utils; Windows builds have none)";
#else
  expectSuccess(runProgram(kTintexport, {"params.csv", "model.icc"}, dir.path()));
  // The sample as 8-bit and as 16-bit TIFF files, the 16-bit one with
  // samples between the 8-bit levels too.
  const tint::AnyImage read = tint::readImage(dir.file("obj.bmp"));
  const auto& obj = std::get<tint::ByteImage>(read);
  Samples bytes{static_cast<int>(obj.width()), static_cast<int>(obj.height()), 3, 8, {}};
  Samples words{bytes.width, bytes.height, 3, 16, {}};
  for (int y = 0; y < bytes.height; ++y) {
    for (int x = 0; x < bytes.width; ++x) {
      for (const auto* plane : {&obj.red, &obj.green, &obj.blue}) {
        const int v = (*plane)(y, x);
        bytes.values.push_back(static_cast<std::uint16_t>(v));
        words.values.push_back(static_cast<std::uint16_t>(std::min(65535, v * 257 + (31 * x + 17 * y) % 257)));
      }
    }
  }
  writeTiffFile(dir.file("obj.tif"), bytes);
  writeTiffFile(dir.file("obj-16.tif"), words);
  const struct {
    const char* what;
    const char* input;
    const char* depthFlag;
    int depth;
  } cases[] = {{"tificc -l, 8-bit", "obj.tif", "-w8", 8}, {"tificc -l, 16-bit", "obj-16.tif", "-w16", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string corrected = std::string("corrected-") + c.input;
    const std::string applied = std::string("linked-") + c.input;
    expectSuccess(runProgram(TINTAPPLY_PATH, {c.input, corrected, "params.csv"}, dir.path()));
    const RunResult r = runProgram(TINT_TIFICC, {c.depthFlag, "-lmodel.icc", c.input, applied}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Difference d = differenceOf(dir.file(applied), dir.file(corrected), c.depth);
    report(c.what, d, c.depth);
    const double level = c.depth == 16 ? 257.0 : 1.0;  // one 8-bit level
    EXPECT_LT(d.mean, level);
    EXPECT_LE(d.largest, 6 * level);
  }
#endif
}

}  // namespace
