// The curve chart: the model's nine single-input curves as bar charts.
#pragma once

#include <Eigen/Core>

#include "model/model.h"

namespace tint {

// The chart's planes: 768 × 768, column-major, element (y, x) as in a Plane.
using ChartPlane = Eigen::MatrixXd;

struct Chart {
  ChartPlane red;
  ChartPlane green;
  ChartPlane blue;
};

// The chart's geometry. The baseline lies between rows 511 and 512: the
// rows above it (0-511) hold upward bars, the rows below it (512-767)
// downward ones.
constexpr int kChartSize = 768;
constexpr int kPanelWidth = 256;                     // columns per output channel
constexpr int kRowsAbove = 512;                      // rows 0-511, above the baseline
constexpr int kRowsBelow = kChartSize - kRowsAbove;  // rows 512-767
constexpr int kGreyRows = 256;                       // rows 0-255 are grey, as are the rows below
constexpr double kRowsPerUnit = 511.0;               // a value of 1 is 511 rows high
constexpr double kInputsPerColumn = 511.0;           // column o of a panel shows the input o/511

// Sets the bar for one curve value in one column: h = value·511 truncated
// toward zero; h > 0 fills the h rows just above the baseline (at most 512),
// h < 0 the |h| rows just below it (at most 256). A value that is not a number
// draws nothing.
void drawBar(ChartPlane& plane, int column, double value);

// Three panels side by side (output red, green, blue), each 256 columns for the
// inputs x = o/511; in each panel the curve of input i is drawn in plane i,
// with the panel's constant added to the curve of its own colour. Rows 0-255
// and 512-767 are grey (64), the band between starts black.
Chart drawChart(const CoefficientTable& table);

}  // namespace tint
