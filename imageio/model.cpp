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

ByteCorrection::ByteCorrection(const CoefficientTable& c) : redGreen_(256 * 256 * kChannelCount * sizeof(double)) {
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
  auto* out = reinterpret_cast<double*>(redGreen_.data());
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
  // The outputs of a run of pixels on the 0..255 scale, blue, green, red
  // per pixel as in the file, then converted to bytes in one call.
  constexpr std::int64_t kRun = 256;
  double sums[3 * kRun];
  while (count > 0) {
    const std::int64_t n = count < kRun ? count : kRun;
    std::int64_t i = 0;
#if TINT_SIMD
    // Two pixels at a time, one per lane: each lane makes exactly the
    // additions and the multiplication of correct(), in the same order, so
    // the results are the same bits; the two chains just overlap in time.
    using Lanes = double __attribute__((vector_size(16)));
    for (; i + 2 <= n; i += 2) {
      const std::uint8_t* p = in + 3 * i;
      const double* head0 = redGreen() + (p[2] * 256 + p[1]) * kChannelCount;
      const double* head1 = redGreen() + (p[5] * 256 + p[4]) * kChannelCount;
      const auto& blue0 = blue_[p[0]];
      const auto& blue1 = blue_[p[3]];
      for (int ch = 0; ch < kChannelCount; ++ch) {
        Lanes s = {head0[ch], head1[ch]};
        s = s + Lanes{blue0[ch][0], blue1[ch][0]};
        s = s + Lanes{blue0[ch][1], blue1[ch][1]};
        s = s + Lanes{blue0[ch][2], blue1[ch][2]};
        s = (s + Lanes{constant_[ch], constant_[ch]}) * Lanes{255.0, 255.0};
        sums[3 * i + 2 - ch] = s[0];
        sums[3 * i + 5 - ch] = s[1];
      }
    }
#endif
    for (; i < n; ++i) {
      const std::uint8_t* p = in + 3 * i;
      double corrected[kChannelCount];
      correct(p[2], p[1], p[0], corrected);
      for (int ch = 0; ch < kChannelCount; ++ch) sums[3 * i + 2 - ch] = corrected[ch];
    }
    samplesToBytes(sums, out, static_cast<std::size_t>(3 * n));
    in += 3 * n;
    out += 3 * n;
    count -= n;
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
