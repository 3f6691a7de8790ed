// tintplot [parameter file] [chart image]
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "frame/steps.h"
#include "image/formats.h"
#include "image/save.h"
#include "plot/chart.h"
#include "plot/svg.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tintplot [PARAMETERS [CHART]]\n"
    "Draws the colour model's nine single-input curves: three panels (red,\n"
    "green, blue output), each input's curve in its own colour. Prints nothing\n"
    "on success.\n"
    "\n"
    "  PARAMETERS  the parameter file, read (default params.csv)\n"
    "  CHART       the chart, written whole or not at all (default curve.bmp), in\n";

// The formats, from their table; .svg before them.
std::string usage() {
  // kUsage breaks off after "in", and this text carries the sentence on. The 14 spaces match the
  // column where the descriptions in kUsage begin: two spaces, the ten letters of PARAMETERS, two
  // more.
  return std::string(kUsage) + tint::wrapped(
                                   "the format of its name: .svg a chart to read, with axes, tick labels "
                                   "and a legend, the curves as lines over the inputs 0 to 255; else the "
                                   "768 x 768 bar chart, " +
                                       tint::outputNamesHelp(),
                                   76, "              ");
}

}  // namespace

int main(int argc, char** argv) {
  // A named string, so the text lives until runProgram returns, even if what is built from it only
  // refers to it.
  const std::string help = usage();
  return tint::runProgram({"tintplot", help}, argc, argv, [](const tint::Arguments& files) {
    const std::string params = files.slot(1, "params.csv");
    const std::string chartName = files.slot(2, "curve.bmp");

    // Read before either kind of chart is started, so an exception here leaves an existing chart
    // file as it was.
    const tint::CoefficientTable table = tint::readModel(params);
    // The name alone picks the format. This return leaves only the lambda; runProgram still
    // decides what main returns.
    if (tint::isSvgName(chartName)) {
      tint::guarded(chartName, tint::Access::Write, [&] { tint::writeChartSvg(chartName, table); });
      return;
    }
    const tint::Chart chart = tint::drawChart(table);

    tint::guarded(chartName, tint::Access::Write,
                  [&] { tint::writeImage(chartName, chart.red, chart.green, chart.blue); });
  });
}
