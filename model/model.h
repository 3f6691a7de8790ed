// The colour model: each output channel is a constant plus a cubic in each
// input channel, all values scaled to 0..1. This header is the model's one
// home: its terms, where each coefficient sits, and the ways the programs
// evaluate it, each with its order of operations stated once (the tabulated
// form for byte pixels is correction.h, built from termsOf). The orders are
// part of the output: a different order can change the last bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tint {

// The terms, in the order a channel's coefficients are stored and summed.
enum Term : int { kR, kR2, kR3, kG, kG2, kG3, kB, kB2, kB3, kConstant };
constexpr int kTermCount = 10;
constexpr int kChannelCount = 3;  // output (and input) channels: 0 red, 1 green, 2 blue

// Thirty coefficients; the one of term t for output channel ch is at
// coefficientIndex(t, ch) = 3·t + ch, so the three channels of a term lie
// side by side and one channel's ten terms three apart.
using CoefficientTable = std::array<double, kTermCount * kChannelCount>;

constexpr std::size_t coefficientIndex(int term, int channel) { return static_cast<std::size_t>(3 * term + channel); }

// The model that leaves every colour as it is: each output channel equals
// its own input channel.
CoefficientTable identityModel();

// The linear, square and cube terms of input channel i (0 red, 1 green, 2 blue).
constexpr int linearTerm(int input) { return 3 * input; }

// --- The fit -----------------------------------------------------------------

// The fit scales a byte sample by multiplying it with the double 1/255 (so 0
// and 255 become exactly 0 and 1); the correction divides by 255 instead.
// A 16-bit sample is scaled the same way with 65535 in place of 255: the
// model works on the 0..1 scale whatever the depth, so one parameter file
// serves images of either.
constexpr double kFitScale = 1.0 / 255.0;
constexpr double kWordFitScale = 1.0 / 65535.0;

// The largest sample of each depth: the scale the correction divides by and
// multiplies by.
constexpr double kByteScale = 255.0;
constexpr double kWordScale = 65535.0;

// Pure green, (0, 255, 0) in bytes and (0, 65535, 0) in 16-bit samples,
// marks a pixel the fit leaves out. On scaled samples the test is exact:
// only the largest sample scales to 1.0.
inline bool isMaskColour(double r, double g, double b) { return r == 0.0 && g == 1.0 && b == 0.0; }
inline bool isMaskColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r == 0 && g == 255 && b == 0; }
inline bool isMaskColour(std::uint16_t r, std::uint16_t g, std::uint16_t b) { return r == 0 && g == 65535 && b == 0; }
// The mask colour of a depth's samples (std::uint8_t or std::uint16_t):
// red, green, blue.
template <class Sample>
constexpr std::array<Sample, 3> maskColour() {
  return {Sample{0}, std::numeric_limits<Sample>::max(), Sample{0}};
}

// One row of the fit's design for scaled inputs, in term order:
// r, r·r, (r·r)·r, g, g·g, (g·g)·g, b, b·b, (b·b)·b, 1.
template <class Row>
void designRow(double r, double g, double b, Row&& row) {
  row[kR] = r;
  row[kR2] = r * r;
  row[kR3] = (r * r) * r;
  row[kG] = g;
  row[kG2] = g * g;
  row[kG3] = (g * g) * g;
  row[kB] = b;
  row[kB2] = b * b;
  row[kB3] = (b * b) * b;
  row[kConstant] = 1.0;
}

// --- The correction ----------------------------------------------------------

// The linear, square and cube terms of input `input` at the scaled value v
// for output channel `channel`, each multiplied out from the left:
// c·v, (c·v)·v and ((c·v)·v)·v.
struct Cubic {
  double linear, square, cube;

  // The three summed in that order: the first three additions of a channel's
  // sum when this is the red input's.
  double sum() const {
    double s = linear;
    s = s + square;
    return s + cube;
  }
};
Cubic termsOf(const CoefficientTable& c, int channel, int input, double v);

// One output channel for scaled inputs (0..1), on the 0..1 scale: each term
// multiplied out from the left, ((c·v)·v)·v, the ten summed left to right in
// term order, the constant last.
double evaluateScaled(const CoefficientTable& c, int channel, double r, double g, double b);

// The correction of one pixel given on the 0..255 scale: each sample divided
// by 255 (a true division), the three channels evaluated from the same
// scaled values, each multiplied by 255. Unrounded, unclamped.
void correctPixel(const CoefficientTable& c, double red, double green, double blue, double out[kChannelCount]);

// The same for samples on the 0..inScale scale, the outputs on the
// 0..outScale scale: divided by inScale, evaluated, multiplied by outScale
// (correctPixel is inScale = outScale = 255; a 16-bit image is corrected
// with 65535, or with 65535 in and 255 out for an 8-bit output).
void correctPixelScaled(const CoefficientTable& c, double inScale, double outScale, double red, double green,
                        double blue, double out[kChannelCount]);

// The correction at a point of the 0..1 cube, as a colour table (a 3D LUT,
// a device link's grid) holds it: each channel evaluateScaled at (r, g, b),
// then limited to 0..1 as the correction limits its samples: below 0, -0 and
// not-a-number give +0, above 1 gives 1. Unrounded. Times 255 (or 65535) it is
// the correction's output before the sample is rounded, for inputs whose
// scaled values are r, g and b.
void correctUnitCube(const CoefficientTable& c, double r, double g, double b, double out[kChannelCount]);

// --- The chart ---------------------------------------------------------------

// One single-input curve of output channel `channel` at x (0..1): the
// linear, square and cube terms of input `input`, plus the channel's
// constant when the input is the channel's own colour. The sum is taken as
// square + linear, then + cube, then + constant. (Those are the same bits as
// linear + square: an IEEE sum of two addends does not depend on their order.)
double chartCurve(const CoefficientTable& c, int channel, int input, double x);

}  // namespace tint
