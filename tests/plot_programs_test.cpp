// tintplot writes the chart in the format of its name: a name ending in
// .svg gets the chart for people, every other name the bar chart as before.
#include <gtest/gtest.h>

#include <string>

#include "image/save.h"
#include "model/params.h"
#include "plot/chart.h"
#include "plot/svg.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintplot = TINTPLOT_PATH;

TEST(TintplotSvg, ASvgNameGetsTheChartForPeople) {
  ScratchDir dir;
  tint::CoefficientTable t = tint::identityModel();
  // One coefficient moved off the identity, so a chart drawn without regard to params.csv would
  // not match.
  t[tint::coefficientIndex(tint::kG2, 0)] = -0.3;
  tint::writeParams(dir.file("params.csv"), t);
  // Capitals must count as the same ending, and in curve.bmp.svg the last ending decides.
  for (const char* name : {"curve.svg", "CURVE.SVG", "curve.bmp.svg"}) {
    SCOPED_TRACE(name);
    expectSuccess(runProgram(kTintplot, {"params.csv", name}, dir.path()));
    // The expected text comes from the table in memory, the program's from params.csv, so -0.3
    // must also survive being written and read back.
    EXPECT_EQ(readFile(dir.file(name)), tint::chartSvg(t));
  }
}

TEST(TintplotSvg, OtherNamesStillGetTheBarChart) {
  ScratchDir dir, scratch;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const tint::Chart chart = tint::drawChart(tint::identityModel());
  tint::writeImage(scratch.file("want.bmp"), chart.red, chart.green, chart.blue);
  // Near misses: .svg in the middle, a longer ending that starts with .svg, and svg without its
  // dot.
  for (const char* name : {"curve.svg.bmp", "curve.svgz", "svg"}) {
    SCOPED_TRACE(name);
    expectSuccess(runProgram(kTintplot, {"params.csv", name}, dir.path()));
    EXPECT_EQ(readFile(dir.file(name)), readFile(scratch.file("want.bmp")));
  }
}

TEST(TintplotSvg, AnUnwritableSvgIsAWriteFailureAndLeavesTheFileAlone) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  writeFile(dir.file("old.svg"), "old chart");
  expectFailure(runProgram(kTintplot, {"params.csv", "no/dir/c.svg"}, dir.path()), "no/dir/c.svg" + kWriteSuffix);
  // Here the parameters are what fails: the existing chart must not be emptied or replaced before
  // they have been read.
  expectFailure(runProgram(kTintplot, {"missing.csv", "old.svg"}, dir.path()), "missing.csv" + kReadSuffix);
  EXPECT_EQ(readFile(dir.file("old.svg")), "old chart");
}

}  // namespace
