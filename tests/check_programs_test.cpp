// tintcheck run as a user runs it: file names on the command line, the report
// on standard output, one line on standard error and status 255 on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/report.h"
#include "image/bmp.h"
#include "image/pair.h"
#include "model/model.h"
#include "model/params.h"
#include "pictures.h"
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
tint::Comparison compareFiles(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                              const std::string& params) {
  const tint::ImagePair images = tint::readImagePair(dir.file(ref), dir.file(obj));
  tint::CoefficientTable model{};
  tint::readParams(dir.file(params), model);
  const tint::SrgbToLab colours;
  return tint::compareImages(images.reference, images.object, model, colours);
}

std::string expectedReport(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                           const std::string& params) {
  return tint::formatReport(tint::summarize(compareFiles(dir, ref, obj, params)));
}

std::string expectedMap(const ScratchDir& dir, const std::string& ref, const std::string& obj,
                        const std::string& params, const ScratchDir& scratch) {
  const tint::Comparison c = compareFiles(dir, ref, obj, params);
  tint::writeErrorMap(scratch.file("want.bmp"), c.width, c.height, c.after);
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
  EXPECT_EQ(lines(r.out).size(), 14u);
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
  tint::readBmp(dir.file("ref.bmp"), rr, rg, rb);
  tint::readBmp(dir.file("obj.bmp"), or_, og, ob);
  tint::readBmp(dir.file("map.bmp"), mr, mg, mb);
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
  EXPECT_EQ(values(lines(r.out)[1]).second, std::to_string(masked));
}

// The after side is the object image as tintapply writes it: checking the
// corrected file against the reference with a model that changes nothing
// gives, as its before side, the same figures to the last digit.
TEST_F(Tintcheck, AfterIsTheImageTintapplyWrites) {
  ASSERT_EQ(runProgram(kTintapply, {"obj.bmp", "corrected.bmp", "params.csv"}, dir.path()).status, 0);
  tint::BytePlane cr, cg, cb;
  tint::readBmp(dir.file("corrected.bmp"), cr, cg, cb);
  for (Eigen::Index i = 0; i < cr.size(); ++i) {
    ASSERT_FALSE(tint::isMaskColour(cr.data()[i], cg.data()[i], cb.data()[i])) << "the correction made a mask pixel";
  }
  // The object image's own green pixels are to be masked in both runs.
  tint::BytePlane orr, og, ob;
  tint::readBmp(dir.file("obj.bmp"), orr, og, ob);
  for (Eigen::Index i = 0; i < orr.size(); ++i) {
    if (tint::isMaskColour(orr.data()[i], og.data()[i], ob.data()[i])) {
      cr.data()[i] = 0;
      cg.data()[i] = 255;
      cb.data()[i] = 0;
    }
  }
  tint::writeBmp(dir.file("corrected.bmp"), cr, cg, cb);
  tint::writeParams(dir.file("identity.csv"), tint::identityModel());

  const RunResult model = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map1.bmp"}, dir.path());
  const RunResult applied =
      runProgram(kTintcheck, {"ref.bmp", "corrected.bmp", "identity.csv", "map2.bmp"}, dir.path());
  ASSERT_EQ(model.status, 0);
  ASSERT_EQ(applied.status, 0);
  const std::vector<std::string> a = lines(model.out), b = lines(applied.out);
  ASSERT_EQ(a.size(), 14u);
  ASSERT_EQ(b.size(), 14u);
  EXPECT_EQ(a[1], b[1]);  // pixels
  for (std::size_t k = 2; k + 1 < a.size(); ++k) {
    SCOPED_TRACE(a[k]);
    EXPECT_EQ(values(a[k]).second, values(b[k]).first);
    EXPECT_EQ(values(b[k]).first, values(b[k]).second);  // the identity changes nothing
  }
  EXPECT_EQ(a[13], b[13]);  // worst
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
  std::vector<std::string> maps = {"no/such/dir/map.bmp", "folder", ""};
  if (haveDevFull()) maps.push_back("/dev/full");
  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    expectFailure(runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", map}, dir.path()), map + kWriteSuffix);
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

TEST_F(Tintcheck, AReportThatCannotBeWrittenIsAFailure) {
  if (!haveDevFull()) GTEST_SKIP() << "no /dev/full";
  const RunResult r = runProgram("/bin/sh", {"-c", "exec \"$0\" > /dev/full", kTintcheck}, dir.path());
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.err, "tintcheck: the report could not be written to standard output\n");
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

// A grey scene leaves the fit undetermined; whatever it writes, the check
// measures it and says how bad it is, without failing.
TEST(TintcheckAfterTintfit, ADegenerateFitIsReportedNotRefused) {
  ScratchDir dir;
  std::vector<Rgb> ref, obj;
  for (int i = 0; i < 12 * 8; ++i) {
    const bool dark = (i / 12 + i % 12) % 2 == 0;
    ref.push_back(dark ? Rgb{60, 60, 60} : Rgb{190, 190, 190});
    obj.push_back(dark ? Rgb{70, 65, 50} : Rgb{200, 185, 170});
  }
  writeFile(dir.file("ref.bmp"), makeBmp(12, 8, ref));
  writeFile(dir.file("obj.bmp"), makeBmp(12, 8, obj));
  ASSERT_EQ(runProgram(kTintfit, {}, dir.path()).status, 0);
  const RunResult r = runProgram(kTintcheck, {"ref.bmp", "obj.bmp", "params.csv", "map.bmp"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, inTextMode(expectedReport(dir, "ref.bmp", "obj.bmp", "params.csv")));
  EXPECT_TRUE(fs::exists(dir.file("map.bmp")));
  // The model makes matters worse, and the report shows it.
  const auto mean = values(lines(r.out)[2]);
  EXPECT_GT(std::stod(mean.second), std::stod(mean.first));
}

TEST(TintcheckEmpty, AnEmptyReferenceReportsNoFigures) {
  ScratchDir dir;
  writeFile(dir.file("empty.bmp"), bmpHeaders(0, 0, 24));
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const RunResult r = runProgram(kTintcheck, {"empty.bmp", "empty.bmp", "params.csv", "map.bmp"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 14u);
  EXPECT_EQ(values(l[1]), std::make_pair(std::string("0"), std::string("0")));
  EXPECT_EQ(values(l[2]), std::make_pair(std::string("nan"), std::string("nan")));
  EXPECT_EQ(readFile(dir.file("map.bmp")).size(), 54u);
}

}  // namespace
