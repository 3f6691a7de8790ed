// tintcheck run as a user runs it: file names on the command line, the report
// on standard output, one line on standard error and status 255 on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/report.h"
#include "check/statistics.h"
#include "environment.h"
#include "image/load.h"
#include "image/pair.h"
#include "image/reader.h"
#include "image/save.h"
#include "model/model.h"
#include "model/params.h"
#include "pictures.h"
#include "plain_check.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintcheck = TINTCHECK_PATH;
const std::string kTintapply = TINTAPPLY_PATH;
const std::string kTintfit = TINTFIT_PATH;

// A scene of many colours with a few pure green pixels in each image, and
// the object image through a tint (and one row and column larger).
void writePair(const ScratchDir& dir, int width, int height, const std::string& ref = "ref.bmp",
               const std::string& obj = "obj.bmp") {
  std::vector<Rgb> refPixels, objPixels;
  for (int y = 0; y <= height; ++y) {
    for (int x = 0; x <= width; ++x) {
      Rgb p{static_cast<std::uint8_t>((x * 255) / std::max(1, width - 1)),
            static_cast<std::uint8_t>((y * 255) / std::max(1, height - 1)),
            static_cast<std::uint8_t>((x * 37 + y * 91) % 256)};
      Rgb o{static_cast<std::uint8_t>(p.r * 3 / 4 + 20), static_cast<std::uint8_t>(p.g * p.g / 255),
            static_cast<std::uint8_t>(255 - p.b / 2)};
      if ((x + 3 * y) % 17 == 0) p = {0, 255, 0};
      if ((2 * x + y) % 19 == 0) o = {0, 255, 0};
      if (x < width && y < height) refPixels.push_back(p);
      objPixels.push_back(o);
    }
  }
  writeFile(dir.file(ref), makeBmp(width, height, refPixels));
  writeFile(dir.file(obj), makeBmp(width + 1, height + 1, objPixels));
}

// A model near the tint's inverse, with every kind of term.
tint::CoefficientTable someModel() {
  tint::CoefficientTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.02 * static_cast<double>(i % 5) - 0.04;
  t[tint::coefficientIndex(tint::kR, 0)] = 1.2;
  t[tint::coefficientIndex(tint::kG, 1)] = 0.9;
  t[tint::coefficientIndex(tint::kB, 2)] = 1.1;
  return t;
}

// What the library says about these files: the comparison, for the report
// and the map.
struct Compared {
  tint::Comparison comparison;
  tint::SpaceName space;
};

Compared compareFiles(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                      const std::string& params) {
  std::optional<tint::ColourSpace> colours;
  const tint::SamplePair images = tint::readSamplePair(
      dir.file(ref), dir.file(obj), [&](const tint::ImageReader& opened) { colours.emplace(opened.iccProfile()); });
  tint::CoefficientTable model{};
  tint::readParams(dir.file(params), model);
  return {tint::compareImages(images.reference, images.object, model, *colours),
          {colours->name(), colours->embedded()}};
}

std::string expectedReport(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                           const std::string& params, const tint::ReportNotes& notes = {}) {
  Compared c = compareFiles(dir, ref, obj, params);
  return tint::formatReport(tint::summarize(std::move(c.comparison)), c.space, notes);
}

std::string expectedMap(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                        const std::string& params, const ScratchDir& scratch) {
  const tint::Comparison c = compareFiles(dir, ref, obj, params).comparison;
  tint::writeErrorMap(scratch.file("want.bmp"), c.width, c.height, c.after.data());
  return readFile(scratch.file("want.bmp"));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The two values at the end of a report line.
std::pair<std::string, std::string> values(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return {fields[fields.size() - 2], fields[fields.size() - 1]};
}

// The two counts of the report's first line, "pixels: N compared, M left
// out (...)".
std::pair<long, long> counts(const std::string& report) {
  long compared = -1, leftOut = -1;
  EXPECT_EQ(std::sscanf(report.c_str(), "pixels: %ld compared, %ld left out (pure green in either image)", &compared,
                        &leftOut),
            2)
      << report;
  return {compared, leftOut};
}

std::size_t filesIn(const ScratchDir& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

class Tintcheck : public ::testing::Test {
 protected:
  void SetUp() override {
    writePair(dir, 23, 14);
    tint::writeParams(dir.file("params.csv"), someModel());
  }
  ScratchDir dir;
  ScratchDir scratch;
};

TEST_F(Tintcheck, DefaultNamesPrintTheReportAndWriteNoMap) {
  const std::size_t files = filesIn(dir);
  const RunResult r = runProgram(kTintcheck, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, inTextMode(expectedReport(dir, "ref.bmp", "obj.bmp", "params.csv")));
  EXPECT_EQ(lines(r.out).size(), 19u);
  EXPECT_EQ(filesIn(dir), files);
}

TEST_F(Tintcheck, NamesAreReferenceObjectParametersThenTheMap) {
  fs::rename(dir.file("ref.bmp"), dir.file("a.bmp"));
  fs::rename(dir.file("obj.bmp"), dir.file("b.bmp"));
  fs::rename(dir.file("params.csv"), dir.file("model.txt"));
  const std::string report = expectedReport(dir, "a.bmp", "b.bmp", "model.txt");
  RunResult r = runProgram(kTintcheck, {"a.bmp", "b.bmp", "model.txt", "map.bmp", "extra"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, inTextMode(report));
  EXPECT_EQ(readFile(dir.file("map.bmp")), expectedMap(dir, "a.bmp", "b.bmp", "model.txt", scratch));
  EXPECT_FALSE(fs::exists(dir.file("extra")));

  // An existing map is replaced.
  writeFile(dir.file("map.bmp"), "old map");
  r = runProgram(kTintcheck, {"a.bmp", "b.bmp", "model.txt", "map.bmp"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("map.bmp")), expectedMap(dir, "a.bmp", "b.bmp", "model.txt", scratch));
}

TEST_F(Tintcheck, TheMapIsTheReferencesSizeAndMasksInPureGreen) {
  ASSERT_EQ(runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map.bmp"}, dir.path()).status, 0);
  tint::BytePlane rr, rg, rb, or_, og, ob, mr, mg, mb;
  readPlanes(dir.file("ref.bmp"), rr, rg, rb);
  readPlanes(dir.file("obj.bmp"), or_, og, ob);
  readPlanes(dir.file("map.bmp"), mr, mg, mb);
  ASSERT_EQ(mr.rows(), rr.rows());
  ASSERT_EQ(mr.cols(), rr.cols());
  int masked = 0;
  for (Eigen::Index y = 0; y < rr.rows(); ++y) {
    for (Eigen::Index x = 0; x < rr.cols(); ++x) {
      const bool maskedHere =
          tint::isMaskColour(rr(y, x), rg(y, x), rb(y, x)) || tint::isMaskColour(or_(y, x), og(y, x), ob(y, x));
      EXPECT_EQ(tint::isMaskColour(mr(y, x), mg(y, x), mb(y, x)), maskedHere) << x << ", " << y;
      masked += maskedHere;
    }
  }
  EXPECT_GT(masked, 10);
  const RunResult r = runProgram(kTintcheck, {}, dir.path());
  EXPECT_EQ(counts(r.out).second, masked);
}

// The after side is the object image as tintapply writes it: checking the
// corrected file against the reference with a model that changes nothing
// gives, as its before side, the same figures to the last digit.
TEST_F(Tintcheck, AfterIsTheImageTintapplyWrites) {
  ASSERT_EQ(runProgram(kTintapply, {"obj.bmp", "corrected.bmp", "params.csv"}, dir.path()).status, 0);
  tint::BytePlane cr, cg, cb;
  readPlanes(dir.file("corrected.bmp"), cr, cg, cb);
  for (Eigen::Index i = 0; i < cr.size(); ++i) {
    ASSERT_FALSE(tint::isMaskColour(cr.data()[i], cg.data()[i], cb.data()[i])) << "the correction made a mask pixel";
  }
  // The object image's own green pixels are to be masked in both runs.
  tint::BytePlane orr, og, ob;
  readPlanes(dir.file("obj.bmp"), orr, og, ob);
  for (Eigen::Index i = 0; i < orr.size(); ++i) {
    if (tint::isMaskColour(orr.data()[i], og.data()[i], ob.data()[i])) {
      cr.data()[i] = 0;
      cg.data()[i] = 255;
      cb.data()[i] = 0;
    }
  }
  tint::writeImage(dir.file("corrected.bmp"), cr, cg, cb);
  tint::writeParams(dir.file("identity.csv"), tint::identityModel());

  const RunResult model = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map1.bmp"}, dir.path());
  const RunResult applied =
      runProgram(kTintcheck, {"ref.bmp", "corrected.bmp", "identity.csv", "map2.bmp"}, dir.path());
  ASSERT_EQ(model.status, 0);
  ASSERT_EQ(applied.status, 0);
  const std::vector<std::string> a = lines(model.out), b = lines(applied.out);
  ASSERT_EQ(a.size(), 19u);
  ASSERT_EQ(b.size(), 19u);
  EXPECT_EQ(a[0], b[0]);  // pixels
  EXPECT_EQ(a[1], b[1]);  // the colour space
  for (std::size_t k = 3; k + 1 < a.size(); ++k) {
    SCOPED_TRACE(a[k]);
    EXPECT_EQ(values(a[k]).second, values(b[k]).first);
    EXPECT_EQ(values(b[k]).first, values(b[k]).second);  // the identity changes nothing
  }
  EXPECT_EQ(a[18], b[18]);  // the worst pixel and its difference
  EXPECT_EQ(readFile(dir.file("map1.bmp")), readFile(dir.file("map2.bmp")));
}

TEST_F(Tintcheck, ReportsTheFirstFileThatCannotBeReadAndTouchesNothing) {
  // ref.bmp is 23 × 14 and obj.bmp 24 × 15.
  writeFile(dir.file("narrow.bmp"), makeBmp(22, 14, asymmetricPixels(22, 14)));
  writeFile(dir.file("low.bmp"), makeBmp(23, 13, asymmetricPixels(23, 13)));
  writeFile(dir.file("big.bmp"), makeBmp(25, 16, asymmetricPixels(25, 16)));
  writeFile(dir.file("bad.bmp"), "BM but far too short");
  writeFile(dir.file("map.bmp"), "old map");
  fs::create_directory(dir.file("folder"));
  const std::string nonAscii = nonAsciiFileName();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"reference_missing", {"missing.bmp", "obj.bmp", "params.csv", "map.bmp"}, "missing.bmp" + kReadSuffix},
      {"reference_damaged", {"bad.bmp", "obj.bmp", "params.csv", "map.bmp"}, "bad.bmp" + kReadSuffix},
      {"reference_directory", {"folder", "obj.bmp", "params.csv", "map.bmp"}, "folder" + kReadSuffix},
      {"reference_empty_name", {"", "obj.bmp", "params.csv", "map.bmp"}, kReadSuffix},
      {"reference_non_ascii_name", {nonAscii, "obj.bmp", "params.csv", "map.bmp"}, nonAscii + kReadSuffix},
      {"reference_before_object", {"missing.bmp", "gone.bmp", "nope.csv", "map.bmp"}, "missing.bmp" + kReadSuffix},
      {"object_missing", {"ref.bmp", "gone.bmp", "params.csv", "map.bmp"}, "gone.bmp" + kReadSuffix},
      {"object_damaged", {"ref.bmp", "bad.bmp", "params.csv", "map.bmp"}, "bad.bmp" + kReadSuffix},
      {"object_before_parameters", {"ref.bmp", "gone.bmp", "nope.csv", "map.bmp"}, "gone.bmp" + kReadSuffix},
      {"object_narrower", {"ref.bmp", "narrow.bmp", "params.csv", "map.bmp"}, "narrow.bmp" + kReadSuffix},
      {"object_lower", {"ref.bmp", "low.bmp", "params.csv", "map.bmp"}, "low.bmp" + kReadSuffix},
      {"object_smaller_both_ways", {"big.bmp", "obj.bmp", "params.csv", "map.bmp"}, "obj.bmp" + kReadSuffix},
      {"parameters_missing", {"ref.bmp", "obj.bmp", "nope.csv", "map.bmp"}, "nope.csv" + kReadSuffix},
      {"parameters_directory", {"ref.bmp", "obj.bmp", "folder", "map.bmp"}, "folder" + kReadSuffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(runProgram(kTintcheck, c.args, dir.path()), c.line);
    EXPECT_EQ(readFile(dir.file("map.bmp")), "old map");
  }
  fs::remove(dir.file("params.csv"));
  expectFailure(runProgram(kTintcheck, {}, dir.path()), "params.csv" + kReadSuffix);
}

TEST_F(Tintcheck, ReportsAMapThatCannotBeWrittenAndPrintsNoReport) {
  fs::create_directory(dir.file("folder"));
  for (const std::string map : {"no/such/dir/map.bmp", "folder", ""}) {
    SCOPED_TRACE(map);
    expectFailure(runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", map}, dir.path()), map + kWriteSuffix);
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));
  // A map whose last bytes fail as it is made whole: by then the report is
  // out, and the failure follows it.
  if (haveDevFull()) {
    const RunResult r = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "/dev/full"}, dir.path());
    EXPECT_EQ(r.status, kFailureStatus);
    EXPECT_EQ(r.out, inTextMode(expectedReport(dir, "ref.bmp", "obj.bmp", "params.csv")));
    EXPECT_EQ(r.err, "/dev/full" + kWriteSuffix + kLineEnd);
  }
}

#ifndef _WIN32
// A map that names the file standard output is on, the report's, is a
// failure of the map, before anything is written: by /dev/stdout or by its
// own name, into a file or a pipe. A device that keeps nothing may take
// both.
TEST_F(Tintcheck, AMapOnStandardOutputIsAFailureOfTheMapAndNothingIsWritten) {
  const ScopedEnvironment explain("TINT_EXPLAIN", std::string("1"));
  const std::string tintcheck = kTintcheck;
  const struct {
    const char* name;
    std::string map;
    std::string into;  // where the shell sends the program's standard output
  } cases[] = {{"/dev/stdout into a file", "/dev/stdout", "> out"},
               {"the file's own name", "out", "> out"},
               {"/dev/stdout into a pipe", "/dev/stdout", "| cat > out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("out"), "old");
    const std::string run = tintcheck + " ref.bmp obj.bmp params.csv " + c.map + "; echo $? > status";
    const RunResult r = runProgram("/bin/sh", {"-c", "{ " + run + "; } " + c.into}, dir.path());
    EXPECT_EQ(r.err, c.map + kWriteSuffix + "\ntintcheck: " + c.map +
                         ": it is standard output, where the report goes; nothing was written to it\n");
    EXPECT_EQ(readFile(dir.file("status")), "255\n");
    EXPECT_EQ(readFile(dir.file("out")), "");  // the shell emptied it; nothing came after
  }
  const RunResult nowhere =
      runProgram("/bin/sh", {"-c", tintcheck + " ref.bmp obj.bmp params.csv /dev/null > /dev/null"}, dir.path());
  EXPECT_EQ(nowhere.status, 0) << nowhere.err;
}

// Runs a program whose standard output is a pipe nobody reads: its read end
// is closed before the program starts, and SIGPIPE has its default action
// there, as in a shell.
RunResult runIntoClosedPipe(const std::string& program, const std::vector<std::string>& args, const fs::path& dir) {
  const ScratchDir capture;
  const std::string errPath = capture.file("stderr");
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  close(ends[0]);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    if (chdir(dir.c_str()) != 0 || dup2(ends[1], 1) < 0 || !std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(ends[1]);
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.err = readFile(errPath);
  return result;
}
#endif

// Standard output that fails, full or a pipe whose reader has gone: the
// report is a failure, said on standard error, and the map that was ready
// to replace the old one does not: the old map stays, and no temporary.
TEST_F(Tintcheck, AReportThatCannotBeWrittenIsAFailureAndLeavesTheMap) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full and no SIGPIPE on Windows";
#else
  const std::string kReportFailed =
      "tintcheck: the report could not be written to standard output; no file was changed";
  writeFile(dir.file("map.bmp"), "old map");
  const std::size_t files = filesIn(dir);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"ref.bmp", "obj.bmp", "params.csv", "map.bmp"};
    if (json) args.insert(args.begin(), "--json");
    if (haveDevFull()) {
      std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full", kTintcheck};
      shell.insert(shell.end(), args.begin(), args.end());
      const RunResult full = runProgram("/bin/sh", shell, dir.path());
      EXPECT_EQ(full.status, kFailureStatus);
      EXPECT_EQ(full.err, kReportFailed + "\n");
      EXPECT_EQ(readFile(dir.file("map.bmp")), "old map");
      EXPECT_EQ(filesIn(dir), files);
    }
    const RunResult closed = runIntoClosedPipe(kTintcheck, args, dir.path());
    EXPECT_EQ(closed.status, kFailureStatus);
    EXPECT_EQ(closed.err, kReportFailed + "\n");
    EXPECT_EQ(readFile(dir.file("map.bmp")), "old map");
    EXPECT_EQ(filesIn(dir), files);
  }
  // Without a map, the same failure.
  const RunResult closed = runIntoClosedPipe(kTintcheck, {}, dir.path());
  EXPECT_EQ(closed.status, kFailureStatus);
  EXPECT_EQ(closed.err, kReportFailed + "\n");
#endif
}

#if defined(__SANITIZE_ADDRESS__)
#define TINT_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TINT_UNDER_SANITIZER 1
#endif
#endif

TEST(TintcheckMemory, MemoryExhaustedInTheComparisonIsReportedInOneLine) {
#ifdef TINT_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit allows";
#endif
  if (underWine()) GTEST_SKIP() << "Wine does not enforce a job's memory limit";
  ScratchDir dir;
  // 6 MB of images to read; the comparison needs 16 MB more, and a thread.
  writePair(dir, 999, 999);
  tint::writeParams(dir.file("params.csv"), someModel());
  writeFile(dir.file("map.bmp"), "old map");
  const RunResult r = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map.bmp"}, dir.path(), 24u << 20);
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tintcheck: out of memory; no output was written" + kLineEnd);
  EXPECT_EQ(readFile(dir.file("map.bmp")), "old map");
}

// A model that makes matters worse (here one with enormous coefficients, as
// fits of degenerate scenes used to give) is measured, not refused: the
// report says how bad it is.
TEST(TintcheckAfterTintfit, AHarmfulModelIsReportedNotRefused) {
  ScratchDir dir;
  std::vector<Rgb> ref, obj;
  for (int i = 0; i < 12 * 8; ++i) {
    const bool dark = (i / 12 + i % 12) % 2 == 0;
    ref.push_back(dark ? Rgb{60, 60, 60} : Rgb{190, 190, 190});
    obj.push_back(dark ? Rgb{70, 65, 50} : Rgb{200, 185, 170});
  }
  writeFile(dir.file("ref.bmp"), makeBmp(12, 8, ref));
  writeFile(dir.file("obj.bmp"), makeBmp(12, 8, obj));
  tint::CoefficientTable harmful = tint::identityModel();
  harmful[tint::coefficientIndex(tint::kR2, 0)] = 1e47;
  harmful[tint::coefficientIndex(tint::kG3, 1)] = -3e46;
  tint::writeParams(dir.file("params.csv"), harmful);
  const RunResult r = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map.bmp"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, inTextMode(expectedReport(dir, "ref.bmp", "obj.bmp", "params.csv")));
  EXPECT_TRUE(fs::exists(dir.file("map.bmp")));
  const auto mean = values(lines(r.out)[3]);
  EXPECT_GT(std::stod(mean.second), std::stod(mean.first));
}

TEST(TintcheckEmpty, AnEmptyReferenceReportsNoFigures) {
  ScratchDir dir;
  writeFile(dir.file("empty.bmp"), bmpHeaders(0, 0, 24));
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const RunResult r = runProgram(kTintcheck, {"empty.bmp", "empty.bmp", "params.csv", "map.bmp"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> l = lines(fromTextMode(r.out));
  ASSERT_EQ(l.size(), 19u);
  EXPECT_EQ(l[0], "pixels: 0 compared, 0 left out (pure green in either image)");
  EXPECT_EQ(l[1], "colour space: sRGB");
  EXPECT_EQ(values(l[3]), std::make_pair(std::string("nan"), std::string("nan")));
  EXPECT_EQ(l[18], "worst after correction: none, no pixel compared");
  EXPECT_EQ(readFile(dir.file("map.bmp")).size(), 54u);
}

// --- The report as JSON, read back by Python's json module ----------------

#ifdef TINT_PYTHON3
// Reads a JSON report with Python's json module (strictly: the file must be
// UTF-8, with no NaN or Infinity and no repeated key) and prints it flat,
// one line per value: its path, its kind and the value, a number as Python
// holds it (a float in hexadecimal, exactly), a string as the hexadecimal of
// its bytes (unpaired surrogates U+DC80..U+DCFF back to the bytes they stand
// for), an object as the list of its keys in order.
const char* const kFlattenJson = R"(
import json, sys
def refuse(name):
    raise ValueError("not JSON: " + name)
def unique(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key repeated")
    return dict(pairs)
with open(sys.argv[1], encoding="utf-8", errors="strict", newline="") as f:
    text = f.read()
if text.count("\n") != 1 or not text.endswith("\n"):
    raise ValueError("not one line")
def walk(path, v):
    if isinstance(v, dict):
        print(path or "/", "object", ",".join(v.keys()))
        for k, x in v.items():
            walk(path + "/" + k, x)
    elif isinstance(v, list):
        print(path, "array", len(v))
        for i, x in enumerate(v):
            walk(path + "/" + str(i), x)
    elif v is None:
        print(path, "null", "-")
    elif isinstance(v, bool):
        raise ValueError("a boolean")
    elif isinstance(v, int):
        print(path, "number", float(v).hex())
    elif isinstance(v, float):
        print(path, "number", v.hex())
    else:
        print(path, "string", v.encode("utf-8", "surrogateescape").hex() or "-")
walk("", json.loads(text, parse_constant=refuse, object_pairs_hook=unique))
)";

struct JsonValue {
  std::string kind;
  std::string value;
};

// The JSON text as Python reads it, by path ("/after/rms/2").
std::map<std::string, JsonValue> readJson(const std::string& json) {
  const ScratchDir scratch;
  writeFile(scratch.file("report.json"), json);
  const RunResult r = runProgram(TINT_PYTHON3, {"-c", kFlattenJson, scratch.file("report.json")}, scratch.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, JsonValue> values;
  std::istringstream in(r.out);
  for (std::string path, kind, value; in >> path >> kind >> value;) values[path == "/" ? "" : path] = {kind, value};
  return values;
}

double numberOf(const JsonValue& v) {
  EXPECT_EQ(v.kind, "number");
  return std::strtod(v.value.c_str(), nullptr);  // hexadecimal, exact
}

std::string bytesOf(const JsonValue& v) {
  EXPECT_EQ(v.kind, "string");
  std::string bytes;
  if (v.value == "-") return bytes;
  for (std::size_t i = 0; i + 1 < v.value.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(v.value.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Every figure of one side, by its JSON name.
std::vector<std::pair<std::string, double>> sideByName(const tint::SideFigures& s) {
  return {{"dE2000_mean", s.dE2000Mean},
          {"dE2000_median", s.dE2000Median},
          {"dE2000_p95", s.dE2000P95},
          {"dE2000_max", s.dE2000Max},
          {"dE2000_share_above/1", s.dE2000ShareAbove[0]},
          {"dE2000_share_above/2", s.dE2000ShareAbove[1]},
          {"dE2000_share_above/5", s.dE2000ShareAbove[2]},
          {"dE2000_share_above/10", s.dE2000ShareAbove[3]},
          {"dE76_mean", s.dE76Mean},
          {"mean_abs/0", s.channelMean[0]},
          {"mean_abs/1", s.channelMean[1]},
          {"mean_abs/2", s.channelMean[2]},
          {"rms/0", s.channelRms[0]},
          {"rms/1", s.channelRms[1]},
          {"rms/2", s.channelRms[2]}};
}

std::string fourDecimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}
#endif

// The JSON report holds the figures of the text report, in full: each is
// the double the comparison computed, and rounds to the text's figure.
TEST_F(Tintcheck, JsonHoldsTheTextReportsFiguresInFull) {
#ifndef TINT_PYTHON3
  GTEST_SKIP() << "no Python to read JSON with in this build";
#else
  const RunResult json = runProgram(kTintcheck, {"--json", "ref.bmp", "obj.bmp", "params.csv", "map1.bmp"}, dir.path());
  const RunResult text = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map2.bmp"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(readFile(dir.file("map1.bmp")), readFile(dir.file("map2.bmp")));

  const tint::Figures f = tint::summarize(compareFiles(dir, "ref.bmp", "obj.bmp", "params.csv").comparison);
  std::map<std::string, JsonValue> v = readJson(fromTextMode(json.out));
  // The root, 4 strings, the counts (3), each side (19: its object, 5
  // figures, the shares' object of 4, 2 arrays of 3) and the worst pixel
  // (4): nothing else.
  EXPECT_EQ(v.size(), 50u);
  EXPECT_EQ(v[""].value, "reference,object,parameters,colour_space,pixels,before,after,worst");
  EXPECT_EQ(bytesOf(v["/reference"]), "ref.bmp");
  EXPECT_EQ(bytesOf(v["/object"]), "obj.bmp");
  EXPECT_EQ(bytesOf(v["/parameters"]), "params.csv");
  EXPECT_EQ(bytesOf(v["/colour_space"]), "sRGB");
  EXPECT_EQ(v["/pixels"].value, "compared,left_out");
  EXPECT_EQ(numberOf(v["/pixels/compared"]), static_cast<double>(f.compared));
  EXPECT_EQ(numberOf(v["/pixels/left_out"]), static_cast<double>(f.masked));
  for (const char* side : {"before", "after"}) {
    EXPECT_EQ(v[std::string("/") + side].value,
              "dE2000_mean,dE2000_median,dE2000_p95,dE2000_max,dE2000_share_above,dE76_mean,mean_abs,rms");
    EXPECT_EQ(v[std::string("/") + side + "/dE2000_share_above"].value, "1,2,5,10");
  }
  EXPECT_EQ(v["/worst"].value, "x,y,dE2000");
  EXPECT_EQ(numberOf(v["/worst/x"]), static_cast<double>(f.worstX));
  EXPECT_EQ(numberOf(v["/worst/y"]), static_cast<double>(f.worstY));
  EXPECT_EQ(numberOf(v["/worst/dE2000"]), f.after.dE2000Max);

  // Line by line, the text report's two values are the JSON's, rounded (the
  // shares in per cent).
  const std::vector<std::string> rows = lines(fromTextMode(text.out));
  const std::pair<const char*, const char*> names[] = {{"dE2000 mean", "dE2000_mean"},
                                                       {"dE2000 median", "dE2000_median"},
                                                       {"dE2000 p95", "dE2000_p95"},
                                                       {"dE2000 max", "dE2000_max"},
                                                       {"dE2000 >1 %", "dE2000_share_above/1"},
                                                       {"dE2000 >2 %", "dE2000_share_above/2"},
                                                       {"dE2000 >5 %", "dE2000_share_above/5"},
                                                       {"dE2000 >10 %", "dE2000_share_above/10"},
                                                       {"dE76 mean", "dE76_mean"},
                                                       {"R mean", "mean_abs/0"},
                                                       {"G mean", "mean_abs/1"},
                                                       {"B mean", "mean_abs/2"},
                                                       {"R rms", "rms/0"},
                                                       {"G rms", "rms/1"},
                                                       {"B rms", "rms/2"}};
  const auto figures = [](const tint::SideFigures& s) { return sideByName(s); };
  for (std::size_t k = 0; k < std::size(names); ++k) {
    SCOPED_TRACE(names[k].first);
    const std::string& row = rows[k + 3];
    ASSERT_EQ(row.compare(0, std::string(names[k].first).size(), names[k].first), 0);
    const double before = numberOf(v[std::string("/before/") + names[k].second]);
    const double after = numberOf(v[std::string("/after/") + names[k].second]);
    const double scale = std::string(names[k].first).find('%') == std::string::npos ? 1.0 : 100.0;
    EXPECT_EQ(values(row), std::make_pair(fourDecimals(scale * before), fourDecimals(scale * after)));
    EXPECT_EQ(before, figures(f.before)[k].second);
    EXPECT_EQ(after, figures(f.after)[k].second);
  }
  EXPECT_EQ(counts(text.out), std::make_pair(static_cast<long>(f.compared), static_cast<long>(f.masked)));
  EXPECT_EQ(rows[18], "worst after correction: x " + std::to_string(f.worstX) + ", y " + std::to_string(f.worstY) +
                          ", dE2000 " + fourDecimals(numberOf(v["/worst/dE2000"])));
#endif
}

// File names in the JSON report are the bytes as given, whatever they are:
// names in UTF-8, with characters JSON escapes, and with bytes that are not
// UTF-8 (a Latin-1 é, Shift_JIS) all come back from a parser as they were.
TEST_F(Tintcheck, JsonGivesBackTheNamesBytes) {
#if !defined(TINT_PYTHON3) || defined(_WIN32)
  GTEST_SKIP() << "no Python to read JSON with in this build";
#else
  const std::string names[] = {
      "r\xE9"
      "f \"1\"\\.bmp",
      "\xE5\x85\xA5\xE5\x8A\x9B.bmp", "\x93\xFC\x97\xCD\ttab.csv"};
  fs::copy_file(dir.file("ref.bmp"), dir.file(names[0]));
  fs::copy_file(dir.file("obj.bmp"), dir.file(names[1]));
  fs::copy_file(dir.file("params.csv"), dir.file(names[2]));
  const RunResult r = runProgram(kTintcheck, {"--json", names[0], names[1], names[2]}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, JsonValue> v = readJson(r.out);
  EXPECT_EQ(bytesOf(v["/reference"]), names[0]);
  EXPECT_EQ(bytesOf(v["/object"]), names[1]);
  EXPECT_EQ(bytesOf(v["/parameters"]), names[2]);
#endif
}

// With nothing compared (every pixel pure green in one image), the counts
// say so and every figure is null, in both forms of the report.
TEST(TintcheckNothingCompared, EveryFigureIsNullOrNan) {
  ScratchDir dir;
  writeFile(dir.file("ref.bmp"), makeBmp(12, 10, std::vector<Rgb>(120, Rgb{0, 255, 0})));
  writeFile(dir.file("obj.bmp"), makeBmp(12, 10, asymmetricPixels(12, 10)));
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const RunResult text = runProgram(kTintcheck, {}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> l = lines(fromTextMode(text.out));
  ASSERT_EQ(l.size(), 19u);
  EXPECT_EQ(l[0], "pixels: 0 compared, 120 left out (pure green in either image)");
  for (std::size_t k = 3; k < 18; ++k) EXPECT_EQ(values(l[k]), std::make_pair(std::string("nan"), std::string("nan")));
  EXPECT_EQ(l[18], "worst after correction: none, no pixel compared");
#ifdef TINT_PYTHON3
  const RunResult json = runProgram(kTintcheck, {"--json"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  std::map<std::string, JsonValue> v = readJson(fromTextMode(json.out));
  EXPECT_EQ(numberOf(v["/pixels/compared"]), 0.0);
  EXPECT_EQ(numberOf(v["/pixels/left_out"]), 120.0);
  int nulls = 0;
  for (const auto& [path, value] : v) nulls += value.kind == "null";
  EXPECT_EQ(nulls, 2 * 15 + 3);
  EXPECT_EQ(v["/worst/x"].kind, "null");
  EXPECT_EQ(v["/after/rms/2"].kind, "null");
#endif
}

// --json is an option as the first argument only, and a failure prints
// nothing on standard output, in JSON or otherwise.
TEST_F(Tintcheck, JsonIsAnOptionOnlyBeforeTheNamesAndAFailurePrintsNoJson) {
  expectFailure(runProgram(kTintcheck, {"--json", "missing.bmp"}, dir.path()), "missing.bmp" + kReadSuffix);
  expectFailure(runProgram(kTintcheck, {"ref.bmp", "--json"}, dir.path()), "--json" + kReadSuffix);
  writeFile(dir.file("map.bmp"), "old map");
  expectFailure(
      runProgram(kTintcheck, {"--json", "ref.bmp", "obj.bmp", "params.csv", "no/such/dir/map.bmp"}, dir.path()),
      "no/such/dir/map.bmp" + kWriteSuffix);
  // A reference image really named --json.
  fs::copy_file(dir.file("ref.bmp"), dir.file("--json"));
  const RunResult r = runProgram(kTintcheck, {"./--json"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, inTextMode(expectedReport(dir, "--json", "obj.bmp", "params.csv")));
}

// --- Other formats, depths and the reference's colour space ---------------

std::string greyProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const std::string bytes = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  return bytes;
}

// Every pair of formats and depths the check meets, through the programs:
// each image at its own depth, the colours through the reference's own
// profile (not the object image's), named in the text and the JSON, and the
// map in the format of its name with the pixels the library draws.
TEST(TintcheckFormats, EachImageAtItsDepthInTheReferencesProfileAsTheLibraryMeasuresIt) {
  ScratchDir dir, scratch;
  tint::writeParams(dir.file("params.csv"), someModel());
  const std::string studio = describedRgbProfile("Studio 1.8");
  TiffOptions tiffStudio;
  tiffStudio.iccProfile = studio;
  writeTiffFile(dir.file("ref16.tif"), asymmetricSamples(40, 30, 3, 16), tiffStudio);
  PngOptions greyPng;
  greyPng.colourType = PNG_COLOR_TYPE_GRAY;
  greyPng.iccProfile = greyProfile();
  writePngFile(dir.file("grey8.png"), asymmetricSamples(40, 30, 1, 8), greyPng);
  JpegOptions jpegStudio;
  jpegStudio.iccProfile = studio;
  writeJpegFile(dir.file("ref8.jpg"), asymmetricSamples(40, 30, 3, 8), jpegStudio);
  // Object images one pixel larger, with a profile of their own that must
  // not be taken: the same colours as Studio 1.8 by another name, named in
  // the report only against the grey reference.
  PngOptions pngOther;
  pngOther.iccProfile = describedRgbProfile("object's own");
  Samples obj8 = asymmetricSamples(41, 31, 3, 8), obj16 = asymmetricSamples(41, 31, 3, 16);
  for (std::uint16_t& v : obj8.values) v = static_cast<std::uint16_t>(v * 3 / 4 + 20);
  for (std::uint16_t& v : obj16.values) v = static_cast<std::uint16_t>(v / 2 + 9000);
  writePngFile(dir.file("obj8.png"), obj8, pngOther);
  writePngFile(dir.file("obj16.png"), obj16, pngOther);
  TiffOptions tiffOther;
  tiffOther.iccProfile = pngOther.iccProfile;
  writeTiffFile(dir.file("obj16.tif"), obj16, tiffOther);

  const std::string embedded = " (the reference's embedded profile)";
  const struct {
    const char* ref;
    const char* obj;
    const char* map;
    const char* mapFormat;
    std::string space;
    bool objectSpaceNamed;
  } cases[] = {
      {"ref16.tif", "obj8.png", "map.png", "PNG", "Studio 1.8", false},
      {"ref16.tif", "obj16.png", "map.TIF", "TIFF", "Studio 1.8", false},
      {"ref8.jpg", "obj16.tif", "map.jpeg", "JPEG", "Studio 1.8", false},
      {"grey8.png", "obj16.png", "map.bmp", "BMP", "gray built-in", true},
      {"obj8.png", "obj16.png", "map", "BMP", "object's own", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ref) + " against " + c.obj);
    const RunResult text = runProgram(kTintcheck, {c.ref, c.obj, "params.csv", c.map}, dir.path());
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    tint::ReportNotes notes;
    if (c.objectSpaceNamed) notes.objectSpace = tint::SpaceName{"object's own", true};
    EXPECT_EQ(text.out, inTextMode(expectedReport(dir, c.ref, c.obj, "params.csv", notes)));
    EXPECT_EQ(lines(fromTextMode(text.out))[1], "colour space: " + c.space + embedded);

    const std::unique_ptr<tint::ImageReader> map = tint::openImage(dir.file(c.map));
    EXPECT_EQ(map->format().name, c.mapFormat);
    EXPECT_EQ(map->width(), tint::openImage(dir.file(c.ref))->width());
    EXPECT_EQ(map->height(), tint::openImage(dir.file(c.ref))->height());
    EXPECT_EQ(map->layout().depth, 8);
    EXPECT_EQ(map->iccProfile(), "");
    if (std::string(c.mapFormat) != "JPEG") {
      expectedMap(dir, c.ref, c.obj, "params.csv", scratch);  // into scratch's want.bmp
      const tint::AnyImage got = tint::readImage(dir.file(c.map)), wanted = tint::readImage(scratch.file("want.bmp"));
      EXPECT_EQ(std::get<tint::ByteImage>(got).red, std::get<tint::ByteImage>(wanted).red);
      EXPECT_EQ(std::get<tint::ByteImage>(got).green, std::get<tint::ByteImage>(wanted).green);
      EXPECT_EQ(std::get<tint::ByteImage>(got).blue, std::get<tint::ByteImage>(wanted).blue);
    }
#ifdef TINT_PYTHON3
    const RunResult json = runProgram(kTintcheck, {"--json", c.ref, c.obj, "params.csv"}, dir.path());
    ASSERT_EQ(json.status, 0) << json.err;
    std::map<std::string, JsonValue> v = readJson(fromTextMode(json.out));
    EXPECT_EQ(bytesOf(v["/colour_space"]), c.space);
#endif
  }
}

struct NamedProfile {
  std::string name;
  std::string profile;
};

// Profiles the check cannot use, made from a good RGB one: damaged as files
// damage them, of data that is neither RGB nor grey, and one Little CMS
// opens but builds no conversion from (no colorants).
std::vector<NamedProfile> unusableProfiles(const std::string& good) {
  std::string cmyk = good;
  cmyk.replace(16, 4, "CMYK");
  std::string noColorants = good;
  for (std::size_t entry = 132; entry + 12 <= good.size() && entry < 132 + 12 * 32; entry += 12) {
    if (good.compare(entry, 4, "rXYZ") == 0) noColorants.replace(entry, 4, "zzzz");
  }
  EXPECT_NE(noColorants, good);
  return {{"cut_short", good.substr(0, good.size() - 40)},
          {"header_only", good.substr(0, 128)},
          {"cmyk_data", cmyk},
          {"lab_data", savedProfile(cmsCreateLab4Profile(nullptr))},
          {"no_colorants", noColorants}};
}

// A reference whose embedded profile cannot be used is a read failure of the
// reference, whatever its format and depth: the line, nothing on standard
// output, the map as it was. The profiles: damaged as files damage them,
// of data that is neither RGB nor grey, and one Little CMS opens but builds
// no conversion from (no colorants).
TEST(TintcheckFormats, AReferenceWhoseProfileCannotBeUsedIsAReadFailure) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  writePngFile(dir.file("obj.png"), asymmetricSamples(20, 12, 3, 16));
  writeFile(dir.file("map.png"), "old map");
  const std::string good = describedRgbProfile("Studio 1.8");
  for (const auto& p : unusableProfiles(good)) {
    SCOPED_TRACE(p.name);
    TiffOptions tiff;
    tiff.iccProfile = p.profile;
    JpegOptions jpeg;
    jpeg.iccProfile = p.profile;
    writeTiffFile(dir.file("ref8.tif"), asymmetricSamples(20, 12, 3, 8), tiff);
    writeTiffFile(dir.file("ref16.tif"), asymmetricSamples(20, 12, 3, 16), tiff);
    writeTiffFile(dir.file("grey.tif"), asymmetricSamples(20, 12, 1, 16), [&] {
      TiffOptions grey = tiff;
      grey.photometric = PHOTOMETRIC_MINISBLACK;
      return grey;
    }());
    writeJpegFile(dir.file("ref.jpg"), asymmetricSamples(20, 12, 3, 8), jpeg);
    for (const char* ref : {"ref8.tif", "ref16.tif", "grey.tif", "ref.jpg"}) {
      SCOPED_TRACE(ref);
      for (const bool json : {false, true}) {
        std::vector<std::string> args = {ref, "obj.png", "params.csv", "map.png"};
        if (json) args.insert(args.begin(), "--json");
        expectFailure(runProgram(kTintcheck, args, dir.path()), ref + kReadSuffix);
        EXPECT_EQ(readFile(dir.file("map.png")), "old map");
      }
    }
  }
}

// A PNG file holding `profile` in its iCCP chunk as it is, whatever libpng
// thinks of it.
void writePngWithProfile(const std::string& path, const Samples& s, const std::string& profile) {
  writePngFile(path, s);
  writeFile(path, withIccpChunk(readFile(path), profile));
}

// A profile the reader leaves out as damaged (libpng's checks of the iCCP
// chunk: cut short, of other data than RGB; JPEG markers that do not make a
// profile; a profile of another colour space than the pixels) is still the
// reference's profile, and one the check cannot use, not a file without
// one to be taken as sRGB.
TEST(TintcheckFormats, AReferenceWhoseProfileItsLibraryLeftOutIsAReadFailure) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  writePngFile(dir.file("obj.png"), asymmetricSamples(20, 12, 3, 16));
  const std::string good = describedRgbProfile("Studio 1.8");
  writePngWithProfile(dir.file("good.png"), asymmetricSamples(20, 12, 3, 8), good);
  const RunResult whole = runProgram(kTintcheck, {"good.png", "obj.png", "params.csv"}, dir.path());
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(lines(fromTextMode(whole.out))[1], "colour space: Studio 1.8 (the reference's embedded profile)");
  for (const auto& p : unusableProfiles(good)) {
    SCOPED_TRACE(p.name);
    for (const int depth : {8, 16}) {
      writePngWithProfile(dir.file("ref.png"), asymmetricSamples(20, 12, 3, depth), p.profile);
      expectFailure(runProgram(kTintcheck, {"ref.png", "obj.png", "params.csv"}, dir.path()), "ref.png" + kReadSuffix);
    }
  }
  // A JPEG whose one ICC marker says it is the first of two: libjpeg leaves
  // the profile out. The same file, its pixels being whole, still corrects.
  JpegOptions jpeg;
  jpeg.iccProfile = good;
  writeJpegFile(dir.file("ref.jpg"), asymmetricSamples(20, 12, 3, 8), jpeg);
  std::string bytes = readFile(dir.file("ref.jpg"));
  const std::size_t marker = bytes.find(std::string("ICC_PROFILE\0", 12));
  ASSERT_NE(marker, std::string::npos);
  ASSERT_EQ(bytes[marker + 13], '\1');  // markers in all
  bytes[marker + 13] = '\2';
  writeFile(dir.file("ref.jpg"), bytes);
  expectFailure(runProgram(kTintcheck, {"ref.jpg", "obj.png", "params.csv"}, dir.path()), "ref.jpg" + kReadSuffix);
  const RunResult corrected = runProgram(kTintapply, {"ref.jpg", "out.png", "params.csv"}, dir.path());
  EXPECT_EQ(corrected.status, 0) << corrected.err;
  // A profile that does not describe the pixels, in any format: a grey one
  // on RGB pixels is not measured through, but refused, saying why.
  TiffOptions greyOnRgb;
  greyOnRgb.iccProfile = greyProfile();
  writeTiffFile(dir.file("ref.tif"), asymmetricSamples(20, 12, 3, 16), greyOnRgb);
  const ScopedEnvironment explain("TINT_EXPLAIN", std::string("1"));
  const RunResult r = runProgram(kTintcheck, {"ref.tif", "obj.png", "params.csv"}, dir.path());
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, inTextMode("ref.tif" + kReadSuffix +
                              "\ntintcheck: ref.tif: its embedded ICC profile is left out as damaged: it describes "
                              "grey data, and the pixels are RGB\n"));
}

}  // namespace
