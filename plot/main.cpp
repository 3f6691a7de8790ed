// tintplot [parameter file] [chart image]
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "frame/steps.h"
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
    "  CHART       the chart, written whole or not at all, in the format of its\n"
    "              name: .svg a chart to read, with axes, tick labels and a\n"
    "              legend, the curves as lines over the inputs 0 to 255; else\n"
    "              the 768 x 768 bar chart, .png, .tif or .tiff, .jpg or .jpeg,\n"
    "              any other name a 24-bit BMP (default curve.bmp)\n";

}  // namespace

int main(int argc, char** argv) {
  return tint::runProgram({"tintplot", kUsage}, argc, argv, [](const tint::Arguments& files) {
    const std::string params = files.slot(1, "params.csv");
    const std::string chartName = files.slot(2, "curve.bmp");

    const tint::CoefficientTable table = tint::readModel(params);
    if (tint::isSvgName(chartName)) {
      tint::guarded(chartName, tint::Access::Write, [&] { tint::writeChartSvg(chartName, table); });
      return;
    }
    const tint::Chart chart = tint::drawChart(table);

    tint::guarded(chartName, tint::Access::Write,
                  [&] { tint::writeImage(chartName, chart.red, chart.green, chart.blue); });
  });
}
