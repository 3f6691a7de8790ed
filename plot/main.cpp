// tintplot [parameter file] [chart image]
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "image/formats.h"
#include "image/save.h"
#include "model/params.h"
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
  if (const auto answer = tint::answerRequest("tintplot", argc, argv, usage())) return *answer;
  return tint::runTool("tintplot", [&] {
    const std::string params = tint::fileSlot(argc, argv, 1, "params.csv");
    const std::string chartName = tint::fileSlot(argc, argv, 2, "curve.bmp");

    tint::CoefficientTable table{};  // a short file leaves the rest at zero
    tint::guarded(params, tint::Access::Read, [&] { tint::readParams(params, table); });

    const tint::Chart chart = tint::drawChart(table);

    tint::guarded(chartName, tint::Access::Write,
                  [&] { tint::writeImage(chartName, chart.red, chart.green, chart.blue); });
  });
}
