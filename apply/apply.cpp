#include "apply/apply.h"

namespace tint {

namespace {

// One output channel at one pixel, in the fixed order of the model's terms.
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

}  // namespace

void applyCoefficients(Plane& red, Plane& green, Plane& blue, const CoefficientTable& table) {
  const Eigen::Index count = red.size();
  double* R = red.data();
  double* G = green.data();
  double* B = blue.data();
  for (Eigen::Index i = 0; i < count; ++i) {
    const double r = R[i] / 255.0;
    const double g = G[i] / 255.0;
    const double b = B[i] / 255.0;
    const double outR = evaluate(table, 0, r, g, b);
    const double outG = evaluate(table, 1, r, g, b);
    const double outB = evaluate(table, 2, r, g, b);
    R[i] = outR * 255.0;
    G[i] = outG * 255.0;
    B[i] = outB * 255.0;
  }
}

}  // namespace tint
