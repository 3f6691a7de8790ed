// tintplot [parameter file] [chart image]
#include <string>

#include "frame/frame.h"
#include "image/save.h"
#include "model/params.h"
#include "plot/chart.h"

int main(int argc, char** argv) {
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
