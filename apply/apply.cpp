#include "apply/apply.h"

#include <cmath>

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

// The value of every term for every sample 0..255, computed exactly as
// evaluate() computes it. The red terms are summed ahead, since the first
// three partial sums depend on the red sample alone; the green and blue terms
// stay apart, because the rounding of each addition depends on the sum so far.
struct TermTables {
  double red[256][kChannelCount];       // (c0·r + c1·r·r) + c2·r·r·r
  double green[256][kChannelCount][3];  // c3·g, c4·g·g, c5·g·g·g
  double blue[256][kChannelCount][3];   // c6·b, c7·b·b, c8·b·b·b
  double constant[kChannelCount];

  explicit TermTables(const CoefficientTable& c) {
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
        blue[v][ch][0] = at(6) * x;
        blue[v][ch][1] = at(7) * x * x;
        blue[v][ch][2] = at(8) * x * x * x;
      }
    }
    for (int ch = 0; ch < kChannelCount; ++ch) constant[ch] = c[coefficientIndex(kConstantTerm, ch)];
  }
};

// True when the sample is one of the whole numbers 0..255 that readBmp gives
// (negative zero excluded: its terms can carry a sign of their own).
bool asByte(double v, int& byte) {
  if (!(v >= 0.0 && v <= 255.0)) return false;
  byte = static_cast<int>(v);
  return static_cast<double>(byte) == v && !std::signbit(v);
}

}  // namespace

void applyCoefficients(Plane& red, Plane& green, Plane& blue, const CoefficientTable& table) {
  const Eigen::Index count = red.size();
  if (count == 0) return;
  const TermTables terms(table);
  double* R = red.data();
  double* G = green.data();
  double* B = blue.data();
  for (Eigen::Index i = 0; i < count; ++i) {
    int r8, g8, b8;
    double out[kChannelCount];
    if (asByte(R[i], r8) && asByte(G[i], g8) && asByte(B[i], b8)) {
      for (int ch = 0; ch < kChannelCount; ++ch) {
        double s = terms.red[r8][ch];
        s = s + terms.green[g8][ch][0];
        s = s + terms.green[g8][ch][1];
        s = s + terms.green[g8][ch][2];
        s = s + terms.blue[b8][ch][0];
        s = s + terms.blue[b8][ch][1];
        s = s + terms.blue[b8][ch][2];
        out[ch] = s + terms.constant[ch];
      }
    } else {  // any other value: computed term by term
      const double r = R[i] / 255.0;
      const double g = G[i] / 255.0;
      const double b = B[i] / 255.0;
      for (int ch = 0; ch < kChannelCount; ++ch) out[ch] = evaluate(table, ch, r, g, b);
    }
    R[i] = out[0] * 255.0;
    G[i] = out[1] * 255.0;
    B[i] = out[2] * 255.0;
  }
}

}  // namespace tint
