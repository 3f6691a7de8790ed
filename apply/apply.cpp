#include "apply/apply.h"

#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tint {

namespace {

// One output channel at one pixel, in the fixed order of the model's terms:
// each term multiplied out from the left, the sums taken left to right, the
// constant last.
double evaluate(const CoefficientTable& c, int ch, double r, double g, double b) {
  auto at = [&](int term) { return c[coefficientIndex(term, ch)]; };
  double s = at(0) * r;
  s = s + at(1) * r * r;
  s = s + at(2) * r * r * r;
  s = s + at(3) * g;
  s = s + at(4) * g * g;
  s = s + at(5) * g * g * g;
  s = s + at(6) * b;
  s = s + at(7) * b * b;
  s = s + at(8) * b * b * b;
  s = s + at(kConstantTerm);
  return s;
}

// Every term for every sample 0..255, computed exactly as evaluate() does.
// The sum runs red terms, then green, then blue, and the rounding of each
// addition depends only on the sum so far, so the first six partial sums
// depend on the red and green samples alone: they are tabulated for every
// pair (one table of 256 × 256 × 3 doubles). The blue terms and the constant
// are added per pixel, in order, as before.
class TermTables {
 public:
  explicit TermTables(const CoefficientTable& c) : redGreen_(256 * 256 * kChannelCount) {
    double red[256][kChannelCount];
    double green[256][kChannelCount][3];
    for (int v = 0; v < 256; ++v) {
      const double x = v / 255.0;
      for (int ch = 0; ch < kChannelCount; ++ch) {
        auto at = [&](int term) { return c[coefficientIndex(term, ch)]; };
        double s = at(0) * x;
        s = s + at(1) * x * x;
        s = s + at(2) * x * x * x;
        red[v][ch] = s;
        green[v][ch][0] = at(3) * x;
        green[v][ch][1] = at(4) * x * x;
        green[v][ch][2] = at(5) * x * x * x;
        blue_[v][ch][0] = at(6) * x;
        blue_[v][ch][1] = at(7) * x * x;
        blue_[v][ch][2] = at(8) * x * x * x;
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
    for (int ch = 0; ch < kChannelCount; ++ch) constant_[ch] = c[coefficientIndex(kConstantTerm, ch)];
  }

  // The three outputs (on the 0..255 scale) at one pixel of byte samples.
  void evaluate(int r, int g, int b, double out[kChannelCount]) const {
    const double* head = redGreen_.data() + (r * 256 + g) * kChannelCount;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      double s = head[ch];
      s = s + blue_[b][ch][0];
      s = s + blue_[b][ch][1];
      s = s + blue_[b][ch][2];
      out[ch] = (s + constant_[ch]) * 255.0;
    }
  }

  // The same at two pixels at once: each lane of a two-lane vector does the
  // same IEEE operations in the same order as evaluate(), so the results are
  // the same bits; the two pixels' additions just overlap in time.
  void evaluateTwo(const int first[3], const int second[3], double out0[kChannelCount],
                   double out1[kChannelCount]) const {
    using Lanes = double __attribute__((vector_size(16)));
    const double* head0 = redGreen_.data() + (first[0] * 256 + first[1]) * kChannelCount;
    const double* head1 = redGreen_.data() + (second[0] * 256 + second[1]) * kChannelCount;
    const int b0 = first[2];
    const int b1 = second[2];
    for (int ch = 0; ch < kChannelCount; ++ch) {
      Lanes s = {head0[ch], head1[ch]};
      s = s + Lanes{blue_[b0][ch][0], blue_[b1][ch][0]};
      s = s + Lanes{blue_[b0][ch][1], blue_[b1][ch][1]};
      s = s + Lanes{blue_[b0][ch][2], blue_[b1][ch][2]};
      s = (s + Lanes{constant_[ch], constant_[ch]}) * Lanes{255.0, 255.0};
      out0[ch] = s[0];
      out1[ch] = s[1];
    }
  }

 private:
  std::vector<double> redGreen_;
  double blue_[256][kChannelCount][3];
  double constant_[kChannelCount];
};

// True when the sample is one of the whole numbers 0..255 that readBmp gives
// (negative zero excluded: its terms can carry a sign of their own).
bool asByte(double v, int& byte) {
  if (!(v >= 0.0 && v <= 255.0)) return false;
  byte = static_cast<int>(v);
  return static_cast<double>(byte) == v && !std::signbit(v);
}

// Two consecutive samples of one plane as bytes, when both are; the same
// test as asByte() on each.
bool twoBytes(const double* samples, int bytes[2]) {
#if defined(__SSE2__)
  // Packed: truncate both to integers (NaN, infinities and anything out of
  // range give INT_MIN), convert back, compare, and look at the sign bits.
  const __m128d v = _mm_loadu_pd(samples);
  const __m128i whole = _mm_cvttpd_epi32(v);
  const int equal = _mm_movemask_pd(_mm_cmpeq_pd(_mm_cvtepi32_pd(whole), v));
  const int negative = _mm_movemask_pd(v);
  bytes[0] = _mm_cvtsi128_si32(whole);
  bytes[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
  return (equal == 3) & (negative == 0) & (((bytes[0] | bytes[1]) & ~255) == 0);
#else
  return asByte(samples[0], bytes[0]) && asByte(samples[1], bytes[1]);
#endif
}

}  // namespace

void applyCoefficients(Plane& red, Plane& green, Plane& blue, const CoefficientTable& table) {
  const Eigen::Index count = red.size();
  if (count == 0) return;
  const TermTables terms(table);
  double* R = red.data();
  double* G = green.data();
  double* B = blue.data();

  // The pixel's samples as bytes, when all three are bytes.
  auto bytesAt = [&](Eigen::Index i, int bytes[3]) {
    return asByte(R[i], bytes[0]) && asByte(G[i], bytes[1]) && asByte(B[i], bytes[2]);
  };
  auto store = [&](Eigen::Index i, const double out[kChannelCount]) {
    R[i] = out[0];
    G[i] = out[1];
    B[i] = out[2];
  };
  // One pixel: from the tables, or term by term for any other sample value.
  auto correctOne = [&](Eigen::Index i) {
    int bytes[3];
    double out[kChannelCount];
    if (bytesAt(i, bytes)) {
      terms.evaluate(bytes[0], bytes[1], bytes[2], out);
    } else {
      const double r = R[i] / 255.0;
      const double g = G[i] / 255.0;
      const double b = B[i] / 255.0;
      for (int ch = 0; ch < kChannelCount; ++ch) out[ch] = evaluate(table, ch, r, g, b) * 255.0;
    }
    store(i, out);
  };

  Eigen::Index i = 0;
  for (; i + 1 < count; i += 2) {
    int r[2], g[2], b[2];
    if (twoBytes(R + i, r) & twoBytes(G + i, g) & twoBytes(B + i, b)) {
      const int first[3] = {r[0], g[0], b[0]};
      const int second[3] = {r[1], g[1], b[1]};
      double out0[kChannelCount], out1[kChannelCount];
      terms.evaluateTwo(first, second, out0, out1);
      store(i, out0);
      store(i + 1, out1);
    } else {
      correctOne(i);
      correctOne(i + 1);
    }
  }
  if (i < count) correctOne(i);
}

}  // namespace tint
