#include "model/correction.h"

#include "image/sample.h"
#include "platform/simd.h"

namespace tint {

ByteCorrection::ByteCorrection(const CoefficientTable& c) : redGreen_(new double[256 * 256 * kChannelCount]) {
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
  double* out = redGreen_.get();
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
#if TINT_SSE2
    // Two pixels at a time, one per lane: each lane makes exactly the
    // additions and the multiplication of correct(), in the same order, so
    // the results are the same bits; the two chains just overlap in time.
    // With the conversion sixteen at a time, 1.9 times the speed of the
    // scalar forms (bench: correctPixels with TINT_SIMD on and off).
    for (; i + 2 <= n; i += 2) {
      const std::uint8_t* p = in + 3 * i;
      const double* head0 = redGreen_.get() + (p[2] * 256 + p[1]) * kChannelCount;
      const double* head1 = redGreen_.get() + (p[5] * 256 + p[4]) * kChannelCount;
      const auto& blue0 = blue_[p[0]];
      const auto& blue1 = blue_[p[3]];
      for (int ch = 0; ch < kChannelCount; ++ch) {
        Pair s = pairOf(head0[ch], head1[ch]);
        s = s + pairOf(blue0[ch][0], blue1[ch][0]);
        s = s + pairOf(blue0[ch][1], blue1[ch][1]);
        s = s + pairOf(blue0[ch][2], blue1[ch][2]);
        s = (s + both(constant_[ch])) * both(255.0);
        sums[3 * i + 2 - ch] = low(s);
        sums[3 * i + 5 - ch] = high(s);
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

}  // namespace tint
