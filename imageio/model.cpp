#include "imageio/model.h"

#include "imageio/bmp.h"

namespace tint {

CoefficientTable identityModel() {
  CoefficientTable table{};
  for (int ch = 0; ch < kChannelCount; ++ch) table[coefficientIndex(linearTerm(ch), ch)] = 1.0;
  return table;
}

namespace {

// The three terms of one input value, each multiplied out from the left.
struct Cubic {
  double linear, square, cube;
};
Cubic termsOf(const CoefficientTable& c, int channel, int input, double v) {
  const int t = linearTerm(input);
  return {c[coefficientIndex(t, channel)] * v, c[coefficientIndex(t + 1, channel)] * v * v,
          c[coefficientIndex(t + 2, channel)] * v * v * v};
}

}  // namespace

double evaluateScaled(const CoefficientTable& c, int channel, double r, double g, double b) {
  const Cubic red = termsOf(c, channel, 0, r);
  const Cubic green = termsOf(c, channel, 1, g);
  const Cubic blue = termsOf(c, channel, 2, b);
  double sum = red.linear;
  sum = sum + red.square;
  sum = sum + red.cube;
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

ByteCorrection::ByteCorrection(const CoefficientTable& c) : redGreen_(256 * 256 * kChannelCount) {
  // Each term exactly as evaluateScaled forms it, for every byte value.
  double red[256][kChannelCount];
  double green[256][kChannelCount][3];
  for (int v = 0; v < 256; ++v) {
    const double x = v / 255.0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const Cubic r = termsOf(c, ch, 0, x);
      const Cubic g = termsOf(c, ch, 1, x);
      const Cubic b = termsOf(c, ch, 2, x);
      double s = r.linear;
      s = s + r.square;
      s = s + r.cube;
      red[v][ch] = s;
      green[v][ch][0] = g.linear;
      green[v][ch][1] = g.square;
      green[v][ch][2] = g.cube;
      blue_[v][ch][0] = b.linear;
      blue_[v][ch][1] = b.square;
      blue_[v][ch][2] = b.cube;
    }
  }
  double* out = redGreen_.data();
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int ch = 0; ch < kChannelCount; ++ch) {
        double s = red[r][ch];
        s = s + green[g][ch][0];
        s = s + green[g][ch][1];
        s = s + green[g][ch][2];
        *out++ = s;
      }
    }
  }
  for (int ch = 0; ch < kChannelCount; ++ch) constant_[ch] = c[coefficientIndex(kConstant, ch)];
}

void ByteCorrection::correctPixels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) const {
  for (std::int64_t i = 0; i < count; ++i, in += 3, out += 3) {
    double corrected[kChannelCount];
    correct(in[2], in[1], in[0], corrected);
    out[0] = sampleToByte(corrected[2]);
    out[1] = sampleToByte(corrected[1]);
    out[2] = sampleToByte(corrected[0]);
  }
}

double chartCurve(const CoefficientTable& c, int channel, int input, double x) {
  const Cubic t = termsOf(c, channel, input, x);
  double v = t.square + t.linear;
  v = v + t.cube;
  if (input == channel) v = v + c[coefficientIndex(kConstant, channel)];
  return v;
}

}  // namespace tint
