// The curve chart: the model's nine single-input curves as bar charts.
#pragma once

#include <Eigen/Core>

#include "imageio/params.h"

namespace tint {

// The chart's planes: 768 × 768, column-major, element (y, x) as in a Plane.
using ChartPlane = Eigen::MatrixXd;

struct Chart {
  ChartPlane red;
  ChartPlane green;
  ChartPlane blue;
};

constexpr int kChartSize = 768;
constexpr int kPanelWidth = 256;
constexpr int kBaselineRow = 512;    // first row below the baseline
constexpr int kRowsPerUnit = 511;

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
