// The chart for people, in SVG 1.1: the model's nine single-input curves as
// lines over the whole input range, in three panels (output red, green,
// blue) with axes, tick labels, titles and a legend.
#pragma once

#include <string>

#include "model/model.h"

namespace tint {

// True for a name ending in .svg, in any case of ASCII letters.
bool isSvgName(const std::string& fileName);

// The chart's geometry, in SVG user units (pixels). Panel k's plot area is
// kSvgPlotSize square, its left edge at kSvgPlotLeft + k·kSvgPanelStep,
// its top at kSvgPlotTop.
constexpr int kSvgWidth = 1060;
constexpr int kSvgHeight = 530;
constexpr int kSvgPlotLeft = 80;
constexpr int kSvgPlotTop = 90;
constexpr int kSvgPlotSize = 270;
constexpr int kSvgPanelStep = 340;

// The output axis, in levels (the model's 0..1 times 255), the same in all
// three panels: from the lower of 0 and the lowest value any curve takes to
// the higher of 255 and the highest, limited to -510..765 (twice the
// sample's range below it, three times above), with a margin of 4% of that
// span at either end; its ticks at multiples of 1, 2 or 5 times a power of
// ten, four to eight of them.
struct OutputAxis {
  double low, high, step;
};
OutputAxis outputAxisOf(const CoefficientTable& table);

// The document. Curve ch, i is chartCurve(table, ch, i, x)·255 at the 256
// inputs x = 0/255 to 255/255, drawn as a line from input to input. A value
// beyond the axis (up to infinity) is drawn at the plot area's top or bottom
// edge, just inside, so the line runs along the edge there; a value that is
// not a number leaves a gap. Every line is cut off at its plot area's edge.
// The legend says so when a curve lies beyond the axis or is not a number.
// Numbers are written with two digits after the point, in the classic
// locale; the text is ASCII.
std::string chartSvg(const CoefficientTable& table);

// Writes chartSvg, replacing the file whole (OutputFile). Throws Refused:
// CannotCreate, WriteFailed.
void writeChartSvg(const std::string& fileName, const CoefficientTable& table);

}  // namespace tint
