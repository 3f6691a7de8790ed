#include "plot/chart.h"

#include <cmath>

namespace tint {

void drawBar(ChartPlane& plane, int column, double value) {
  if (std::isnan(value)) return;
  const double product = value * kRowsPerUnit;
  // Beyond the chart only the side matters, so the product is limited before
  // it is converted and never overflows the integer.
  int height;
  if (product > kBaselineRow + 1.0) {
    height = kBaselineRow + 1;
  } else if (product < -(kChartSize - kBaselineRow) - 1.0) {
    height = -(kChartSize - kBaselineRow) - 1;
  } else {
    height = static_cast<int>(product);  // truncation toward zero
  }
  auto bar = plane.col(column);
  if (height > kBaselineRow) {
    bar.segment(0, kBaselineRow).setConstant(255.0);
  } else if (height > 0) {
    bar.segment(kBaselineRow - height, height).setConstant(255.0);
  } else if (height < -(kChartSize - kBaselineRow)) {
    bar.segment(kBaselineRow, kChartSize - kBaselineRow).setConstant(255.0);
  } else if (height < 0) {
    bar.segment(kBaselineRow, -height).setConstant(255.0);
  }
}

Chart drawChart(const CoefficientTable& table) {
  Chart chart;
  ChartPlane* planes[kChannelCount] = {&chart.red, &chart.green, &chart.blue};
  for (ChartPlane* plane : planes) {
    plane->setZero(kChartSize, kChartSize);
  }
  for (ChartPlane* plane : planes) plane->topRows(256).setConstant(64.0);
  for (ChartPlane* plane : planes) plane->bottomRows(kChartSize - kBaselineRow).setConstant(64.0);

  for (int o = 0; o < kPanelWidth; ++o) {
    const double x = static_cast<double>(o) / 511.0;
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
