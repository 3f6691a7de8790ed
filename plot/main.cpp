// tintplot [parameter file] [chart image]
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "frame/steps.h"
#include "image/formats.h"
#include "image/save.h"
#include "plot/chart.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tintplot [PARAMETERS [CHART]]\n"
    "Draws the colour model's nine single-input curves as bar charts into a\n"
    "768 x 768 chart: three panels (red, green, blue output), each input's curve\n"
    "in its own colour. Prints nothing on success.\n"
    "\n"
    "  PARAMETERS  the parameter file, read (default params.csv)\n"
    "  CHART       the chart, written whole or not at all (default curve.bmp), in\n";

// The formats, from their table.
std::string usage() {
  return std::string(kUsage) +
         tint::wrapped("the format of its name: " + tint::outputNamesHelp(), 76, "              ");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string help = usage();
  return tint::runProgram({"tintplot", help}, argc, argv, [](const tint::Arguments& files) {
    const std::string params = files.slot(1, "params.csv");
    const std::string chartName = files.slot(2, "curve.bmp");

    const tint::Chart chart = tint::drawChart(tint::readModel(params));

    tint::guarded(chartName, tint::Access::Write,
                  [&] { tint::writeImage(chartName, chart.red, chart.green, chart.blue); });
  });
}
