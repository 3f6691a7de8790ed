/*
 * Evaluates the cubic colour model from a flat table of coefficients. termsOf multiplies out one
 * input, and evaluateScaled adds three such results and the constant. The correct functions put
 * scaling or limiting around that sum, while chartCurve adds a single result in an order of its
 * own.
 */
#include "model/model.h"

namespace tint {

CoefficientTable identityModel() {
  CoefficientTable table{};
  // Green, channel 1, has linear term 3 and so index 3·3 + 1 = 10; the value-initialised table
  // leaves every other coefficient, constants included, at 0.
  for (int ch = 0; ch < kChannelCount; ++ch) table[coefficientIndex(linearTerm(ch), ch)] = 1.0;
  return table;
}

Cubic termsOf(const CoefficientTable& c, int channel, int input, double v) {
  const int t = linearTerm(input);
  return {c[coefficientIndex(t, channel)] * v, c[coefficientIndex(t + 1, channel)] * v * v,
          c[coefficientIndex(t + 2, channel)] * v * v * v};
}

double evaluateScaled(const CoefficientTable& c, int channel, double r, double g, double b) {
  const Cubic red = termsOf(c, channel, 0, r);
  const Cubic green = termsOf(c, channel, 1, g);
  const Cubic blue = termsOf(c, channel, 2, b);
  double sum = red.sum();
  // Green and blue are added term by term because green.sum() would round their subtotal first and
  // could change the last bit.
  sum = sum + green.linear;
  sum = sum + green.square;
  sum = sum + green.cube;
  sum = sum + blue.linear;
  sum = sum + blue.square;
  sum = sum + blue.cube;
  return sum + c[coefficientIndex(kConstant, channel)];
}

void correctPixel(const CoefficientTable& c, double red, double green, double blue, double out[kChannelCount]) {
  const double r = red / 255.0;
  const double g = green / 255.0;
  const double b = blue / 255.0;
  for (int ch = 0; ch < kChannelCount; ++ch) out[ch] = evaluateScaled(c, ch, r, g, b) * 255.0;
}

void correctPixelScaled(const CoefficientTable& c, double inScale, double outScale, double red, double green,
                        double blue, double out[kChannelCount]) {
  const double r = red / inScale;
  const double g = green / inScale;
  const double b = blue / inScale;
  for (int ch = 0; ch < kChannelCount; ++ch) out[ch] = evaluateScaled(c, ch, r, g, b) * outScale;
}

void correctUnitCube(const CoefficientTable& c, double r, double g, double b, double out[kChannelCount]) {
  for (int ch = 0; ch < kChannelCount; ++ch) {
    const double v = evaluateScaled(c, ch, r, g, b);
    // The comparisons are false for not-a-number, which so becomes 0, as
    // sampleToByte makes it; -0 becomes +0, so that a table never holds it.
    const double low = v > 0.0 ? v : 0.0;
    // Positive infinity fails this test too and gives 1.
    out[ch] = low < 1.0 ? low : 1.0;
  }
}

double chartCurve(const CoefficientTable& c, int channel, int input, double x) {
  const Cubic t = termsOf(c, channel, input, x);
  double v = t.square + t.linear;
  v = v + t.cube;
  // Added for one input of the three, so a channel's three curves at r, g and b add up to
  // evaluateScaled there, rounding aside.
  if (input == channel) v = v + c[coefficientIndex(kConstant, channel)];
  return v;
}

}  // namespace tint
