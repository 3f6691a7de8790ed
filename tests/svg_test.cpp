// The SVG chart, read back by a parser that is not ours (Python's
// xml.etree) and rendered by librsvg's rsvg-convert, where the build finds
// them.
#include "plot/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/load.h"
#include "support.h"

namespace {

using namespace testing_support;

TEST(IsSvgName, TakesTheExtensionInAnyCase) {
  for (const char* name : {"chart.svg", "CHART.SVG", "a.b.Svg", ".svg"}) EXPECT_TRUE(tint::isSvgName(name)) << name;
  for (const char* name : {"chart.svg.bmp", "chart.svgz", "svg", "chart_svg", "", "chart.sv"}) {
    EXPECT_FALSE(tint::isSvgName(name)) << name;
  }
}

TEST(OutputAxis, CoversZeroTo255AndTheCurvesUpToTheLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    int term, channel;
    double coefficient;
    double low, high, step;  // before the margins
  } cases[] = {
      {"identity", tint::kR, 0, 1.0, 0.0, 255.0, 50.0},
      {"a_curve_to_765", tint::kR, 0, 3.0, 0.0, 765.0, 100.0},
      {"a_constant_below", tint::kConstant, 1, -1.0, -255.0, 255.0, 100.0},
      {"beyond_the_limits", tint::kG3, 2, 1e300, 0.0, 765.0, 100.0},
      {"infinite_and_negative", tint::kB, 0, -inf, 0.0, 255.0, 50.0},  // no finite value beyond 0..255
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tint::CoefficientTable t =
        c.term == tint::kR && c.coefficient == 1.0 ? tint::identityModel() : tint::CoefficientTable{};
    t[tint::coefficientIndex(c.term, c.channel)] = c.coefficient;
    const tint::OutputAxis axis = tint::outputAxisOf(t);
    const double margin = 0.04 * (c.high - c.low);
    EXPECT_DOUBLE_EQ(axis.low, c.low - margin);
    EXPECT_DOUBLE_EQ(axis.high, c.high + margin);
    EXPECT_EQ(axis.step, c.step);
  }
}

#ifdef TINT_PYTHON3
// Reads an SVG file with Python's XML parser (a document that is not well
// formed is an error) and prints what a reader of the chart sees, one item a
// line: each panel's title and frame, its axis titles and tick labels; each
// curve's stroke and its points' extent; the legend's lines and labels; the
// warnings.
const char* const kReadSvg = R"py(
import re, sys
import xml.etree.ElementTree as ET
ns = "{http://www.w3.org/2000/svg}"
root = ET.parse(sys.argv[1]).getroot()
print("root", root.tag == ns + "svg", root.get("version"), root.get("width"), root.get("height"))
def text(e):
    return "".join(e.itertext()).replace(" ", "_")
for panel in root.iter(ns + "g"):
    if panel.get("class") != "panel":
        continue
    name = panel.get("id")
    frame = [e for e in panel.iter(ns + "rect") if e.get("class") == "frame"][0]
    x, y, w, h = (float(frame.get(k)) for k in ("x", "y", "width", "height"))
    print("panel", name, x, y, w, h)
    for e in panel.iter(ns + "text"):
        print("text", name, e.get("class"), text(e))
    for g in panel.iter(ns + "g"):
        for e in g.findall(ns + "text"):
            print("tick-of", name, g.get("class"), e.get("class"), text(e))
    for path in panel.iter(ns + "path"):
        d = path.get("d")
        points = [(float(a), float(b)) for a, b in re.findall(r"[ML](-?[0-9.]+),(-?[0-9.]+)", d)]
        inside = all(x <= px <= x + w and y <= py <= y + h for px, py in points)
        at128 = [py for px, py in points if abs(px - (x + 128 * w / 255)) < 0.006]
        print("curve", name, path.get("id"), path.get("class"), path.get("stroke"), d.count("M"), len(points),
              inside, at128[0] if at128 else "none")
legend = [e for e in root.iter(ns + "g") if e.get("id") == "legend"][0]
for line, label in zip(legend.findall(ns + "line"), [t for t in legend.findall(ns + "text")][:3]):
    print("legend", line.get("stroke"), text(label))
for e in legend.findall(ns + "text"):
    if e.get("class") == "warning":
        print("warning", text(e))
)py";

struct SeenChart {
  std::string root;
  std::map<std::string, std::vector<double>> frames;      // panel id: x, y, width, height
  std::map<std::string, std::vector<std::string>> texts;  // panel id: "class text" of each text
  std::map<std::string, std::vector<std::string>> ticks;  // "panel axis": tick labels
  std::map<std::string, std::vector<std::string>>
      curves;                                 // curve id: panel, class, stroke, subpaths, points, inside, y at 128
  std::map<std::string, std::string> legend;  // label: stroke
  std::vector<std::string> warnings;
};

SeenChart readSvg(const std::string& svg) {
  const ScratchDir scratch;
  writeFile(scratch.file("chart.svg"), svg);
  const RunResult r = runProgram(TINT_PYTHON3, {"-c", kReadSvg, scratch.file("chart.svg")}, scratch.path());
  EXPECT_EQ(r.status, 0) << r.err;
  SeenChart read;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    if (kind == "root") {
      read.root = line.substr(5);
    } else if (kind == "panel") {
      for (std::size_t i = 1; i < 5; ++i) read.frames[rest[0]].push_back(std::stod(rest[i]));
    } else if (kind == "text") {
      read.texts[rest[0]].push_back(rest[1] + " " + rest[2]);
    } else if (kind == "tick-of" && rest[2] == "tick") {
      read.ticks[rest[0] + " " + rest[1]].push_back(rest[3]);
    } else if (kind == "curve") {
      read.curves[rest[1]] = {rest[0], rest[2], rest[3], rest[4], rest[5], rest[6], rest[7]};
    } else if (kind == "legend") {
      read.legend[rest[1]] = rest[0];
    } else if (kind == "warning") {
      read.warnings.push_back(rest[0]);
    }
  }
  return read;
}

const char* const kChannels[3] = {"red", "green", "blue"};

// The colour #rrggbb has its channel's component the largest by far.
bool looksLike(const std::string& colour, int channel) {
  if (colour.size() != 7 || colour[0] != '#') return false;
  const long v = std::strtol(colour.c_str() + 1, nullptr, 16);
  const long c[3] = {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
  return c[channel] >= 150 && c[(channel + 1) % 3] <= 100 && c[(channel + 2) % 3] <= 100;
}

TEST(ChartSvg, ThreePanelsWithAxesAndNineCurvesInTheirInputsColours) {
  const SeenChart read = readSvg(tint::chartSvg(tint::identityModel()));
  EXPECT_EQ(read.root, "True 1.1 " + std::to_string(tint::kSvgWidth) + " " + std::to_string(tint::kSvgHeight));
  const char* const titles[3] = {"Red_output", "Green_output", "Blue_output"};
  ASSERT_EQ(read.frames.size(), 3u);
  for (int ch = 0; ch < 3; ++ch) {
    const std::string panel = std::string("panel-") + kChannels[ch];
    SCOPED_TRACE(panel);
    EXPECT_EQ(read.frames.at(panel),
              (std::vector<double>{tint::kSvgPlotLeft + ch * tint::kSvgPanelStep + 0.0, tint::kSvgPlotTop + 0.0,
                                   tint::kSvgPlotSize + 0.0, tint::kSvgPlotSize + 0.0}));
    const std::vector<std::string>& texts = read.texts.at(panel);
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("panel-title ") + titles[ch]), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "axis-title input"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("axis-title ") + titles[ch]), texts.end());
    const std::vector<std::string> levels = {"0", "50", "100", "150", "200", "250"};
    EXPECT_EQ(read.ticks.at(panel + " input-axis"), levels);
    EXPECT_EQ(read.ticks.at(panel + " output-axis"), levels);
  }
  ASSERT_EQ(read.curves.size(), 9u);
  for (int ch = 0; ch < 3; ++ch) {
    for (int input = 0; input < 3; ++input) {
      const std::string id = std::string(kChannels[ch]) + "-output-" + kChannels[input] + "-input";
      SCOPED_TRACE(id);
      ASSERT_EQ(read.curves.count(id), 1u);
      const std::vector<std::string>& c = read.curves.at(id);
      EXPECT_EQ(c[0], std::string("panel-") + kChannels[ch]);
      EXPECT_EQ(c[1], "curve");
      EXPECT_TRUE(looksLike(c[2], input)) << c[2];
      EXPECT_EQ(c[2], read.legend.at(std::string(kChannels[input]) + "_input"));
      EXPECT_EQ(c[3], "1");    // one line, no gap
      EXPECT_EQ(c[4], "256");  // a point for every input
      EXPECT_EQ(c[5], "True");
      // The identity: the own colour's line is the diagonal, the others flat
      // at 0; at the input 128, level 128 or 0 on the output axis.
      const tint::OutputAxis axis = tint::outputAxisOf(tint::identityModel());
      const double level = input == ch ? 128.0 : 0.0;
      const double y = tint::kSvgPlotTop + (axis.high - level) / (axis.high - axis.low) * tint::kSvgPlotSize;
      EXPECT_NEAR(std::stod(c[6]), y, 0.006);
    }
  }
  EXPECT_TRUE(read.warnings.empty());
}

TEST(ChartSvg, TheOutputAxisTicksFollowTheCurves) {
  tint::CoefficientTable t = tint::identityModel();
  t[tint::coefficientIndex(tint::kConstant, 0)] = 1.5;  // red reaches 637.5 levels
  t[tint::coefficientIndex(tint::kB2, 1)] = -0.5;       // green's blue line falls to -127.5
  const SeenChart read = readSvg(tint::chartSvg(t));
  const std::vector<std::string> levels = {"-100", "0", "100", "200", "300", "400", "500", "600"};
  for (const char* channel : kChannels)
    EXPECT_EQ(read.ticks.at(std::string("panel-") + channel + " output-axis"), levels);
}

// Whatever the coefficients, the document parses, every point lies in its
// panel, and the legend says where a line is beyond the axis or missing.
TEST(ChartSvg, DegenerateModelsGiveAReadableChart) {
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    const SeenChart read = readSvg(tint::chartSvg(table));
    ASSERT_EQ(read.curves.size(), 9u);
    for (const auto& [id, c] : read.curves) EXPECT_EQ(c[5], "True") << id;
    const std::string n = name;
    const bool beyond = n == "huge" || n == "non-finite";
    EXPECT_EQ(std::count(read.warnings.begin(), read.warnings.end(),
                         "Along_a_panel's_top_or_bottom_edge,_a_line_lies_beyond_the_axis_there_(as_far_as_infinity)."),
              beyond ? 1 : 0);
    EXPECT_EQ(std::count(read.warnings.begin(), read.warnings.end(),
                         "A_gap_in_a_line,_or_a_line_missing:_the_model_is_not_a_number_there."),
              n == "non-finite" ? 1 : 0);  // inf·0 is not a number
  }
  // A line that is not a number somewhere has a gap there: one path of two
  // pieces, its first point missing.
  tint::CoefficientTable t{};
  t[tint::coefficientIndex(tint::kR, 0)] = std::numeric_limits<double>::infinity();  // inf·0 at the input 0
  const SeenChart read = readSvg(tint::chartSvg(t));
  EXPECT_EQ(read.curves.at("red-output-red-input")[3], "1");
  EXPECT_EQ(read.curves.at("red-output-red-input")[4], "255");
}
#endif

#if defined(TINT_XMLLINT) && defined(TINT_SVG11_DTD)
// Valid SVG 1.1: libxml2's xmllint checks the document against the
// SVG 1.1 DTD (from Debian's w3c-sgml-lib), whatever the model.
TEST(ChartSvg, IsValidSvg11ForEveryModel) {
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeFile(dir.file("chart.svg"), tint::chartSvg(table));
    const RunResult r =
        runProgram(TINT_XMLLINT, {"--noout", "--nonet", "--dtdvalid", TINT_SVG11_DTD, "chart.svg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}
#endif

#ifdef TINT_RSVG_CONVERT
// The chart as librsvg draws it: the lines where the axes say.
TEST(ChartSvg, RsvgConvertDrawsTheLinesWhereTheAxesSay) {
  ScratchDir dir;
  writeFile(dir.file("chart.svg"), tint::chartSvg(tint::identityModel()));
  const RunResult r = runProgram(TINT_RSVG_CONVERT, {"-o", "chart.png", "chart.svg"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const tint::AnyImage any = tint::readImage(dir.file("chart.png"));
  const auto& png = std::get<tint::ByteImage>(any);
  ASSERT_EQ(png.width(), tint::kSvgWidth);
  ASSERT_EQ(png.height(), tint::kSvgHeight);
  const tint::OutputAxis axis = tint::outputAxisOf(tint::identityModel());
  const auto rowOf = [&](double level) {
    return static_cast<int>(tint::kSvgPlotTop + (axis.high - level) / (axis.high - axis.low) * tint::kSvgPlotSize);
  };
  const int column128 = static_cast<int>(tint::kSvgPlotLeft + 128.0 * tint::kSvgPlotSize / 255.0);
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(kChannels[ch]);
    const int x = column128 + ch * tint::kSvgPanelStep;
    // The own colour's line crosses the middle of the panel at level 128;
    // half-way between the grid lines at 100 and 150 there is only white.
    int own = 0, white = 0;
    for (int y = rowOf(128) - 1; y <= rowOf(128) + 1; ++y) {
      const int rgb[3] = {png.red(y, x), png.green(y, x), png.blue(y, x)};
      own += rgb[ch] > 120 && rgb[(ch + 1) % 3] < 120 && rgb[(ch + 2) % 3] < 120;
    }
    EXPECT_GE(own, 1);
    const int y = rowOf(75);
    white = png.red(y, x) == 255 && png.green(y, x) == 255 && png.blue(y, x) == 255;
    EXPECT_EQ(white, 1);
  }
}

TEST(ChartSvg, RsvgConvertDrawsTheChartsOfDegenerateModels) {
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeFile(dir.file("chart.svg"), tint::chartSvg(table));
    const RunResult r = runProgram(TINT_RSVG_CONVERT, {"-o", "chart.png", "chart.svg"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const tint::AnyImage any = tint::readImage(dir.file("chart.png"));
    EXPECT_EQ(std::get<tint::ByteImage>(any).width(), tint::kSvgWidth);
  }
}
#endif

}  // namespace
