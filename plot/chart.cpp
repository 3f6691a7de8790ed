#include "plot/chart.h"

#include <cmath>

namespace tint {

void drawBar(ChartPlane& plane, int column, double value) {
  if (std::isnan(value)) return;
  const double product = value * kRowsPerUnit;
  // Beyond the chart only the side matters, so the height is limited before
  // it is converted and never overflows the integer; within it, the
  // conversion truncates toward zero.
  const int height = product > kRowsAbove    ? kRowsAbove
                     : product < -kRowsBelow ? -kRowsBelow
                                             : static_cast<int>(product);
  auto bar = plane.col(column);
  if (height > 0) {
    bar.segment(kRowsAbove - height, height).setConstant(255.0);  // up from the baseline
  } else if (height < 0) {
    bar.segment(kRowsAbove, -height).setConstant(255.0);  // down from the baseline
  }
}

Chart drawChart(const CoefficientTable& table) {
  Chart chart;
  ChartPlane* planes[kChannelCount] = {&chart.red, &chart.green, &chart.blue};
  for (ChartPlane* plane : planes) {
    plane->setZero(kChartSize, kChartSize);
  }
  for (ChartPlane* plane : planes) plane->topRows(kGreyRows).setConstant(64.0);
  for (ChartPlane* plane : planes) plane->bottomRows(kRowsBelow).setConstant(64.0);

  for (int o = 0; o < kPanelWidth; ++o) {
    const double x = static_cast<double>(o) / kInputsPerColumn;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      for (int input = 0; input < kChannelCount; ++input) {
        const double v = chartCurve(table, ch, input, x);
        drawBar(*planes[input], kPanelWidth * ch + o, v);
      }
    }
  }
  return chart;
}

}  // namespace tint
