#include "fit/fit.h"

#include <Eigen/Householder>
#include <Eigen/QR>
#include <algorithm>

namespace tint {

namespace {

constexpr Eigen::Index kTerms = kTermCount;

bool isMaskColour(double r, double g, double b) { return r == 0.0 && g == 1.0 && b == 0.0; }

void release(Plane& plane) { plane.resize(0, 0); }

}  // namespace

CoefficientTable solveDesign(Design& design) {
  // In place: the factorization works on the design's own storage instead of
  // a copy; the arithmetic is the same.
  const Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>> qr(design.matrix);
  const Eigen::MatrixXd thinQ = qr.householderQ() * Eigen::MatrixXd::Identity(design.matrix.rows(), kTerms);

  CoefficientTable table{};
  const Eigen::VectorXd* rhs[kChannelCount] = {&design.red, &design.green, &design.blue};
  for (int ch = 0; ch < kChannelCount; ++ch) {
    Eigen::Map<Eigen::Matrix<double, kTerms, 1>, 0, Eigen::InnerStride<kChannelCount>> column(table.data() + ch);
    column = thinQ.transpose() * *rhs[ch];
    qr.matrixQR().topLeftCorner(kTerms, kTerms).triangularView<Eigen::Upper>().solveInPlace(column);
  }
  return table;
}

Design buildDesign(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB) {
  const Eigen::Index height = refR.rows();
  const Eigen::Index width = refR.cols();
  const Eigen::Index samples = height * width;
  // Fewer than ten samples: zero rows up to ten, as though they were masked,
  // so the leading 10 × 10 triangle exists.
  const Eigen::Index rows = std::max(samples, kTerms);

  Design d{Eigen::MatrixXd(rows, kTerms), Eigen::VectorXd(rows), Eigen::VectorXd(rows), Eigen::VectorXd(rows)};
  for (Eigen::VectorXd* v : {&d.red, &d.green, &d.blue}) v->tail(rows - samples).setZero();
  d.matrix.bottomRows(rows - samples).setZero();

  // Every sample is scaled by the double 1/255 as it is taken: the same
  // product as scaling the planes in place first, without another pass.
  const double s = 1.0 / 255.0;
  Eigen::MatrixXd& design = d.matrix;
  for (Eigen::Index y = 0; y < height; ++y) {
    for (Eigen::Index x = 0; x < width; ++x) {
      const Eigen::Index i = y * width + x;
      const double r = objR(y, x) * s;
      const double g = objG(y, x) * s;
      const double b = objB(y, x) * s;
      const double refRed = refR(y, x) * s;
      const double refGreen = refG(y, x) * s;
      const double refBlue = refB(y, x) * s;
      if (isMaskColour(r, g, b) || isMaskColour(refRed, refGreen, refBlue)) {
        design.row(i).setZero();
      } else {
        design(i, 0) = r;
        design(i, 1) = r * r;
        design(i, 2) = (r * r) * r;
        design(i, 3) = g;
        design(i, 4) = g * g;
        design(i, 5) = (g * g) * g;
        design(i, 6) = b;
        design(i, 7) = b * b;
        design(i, 8) = (b * b) * b;
        design(i, 9) = 1.0;
      }
      d.red(i) = refRed;
      d.green(i) = refGreen;
      d.blue(i) = refBlue;
    }
  }

  // Everything the solve needs is in the design and the right-hand sides now.
  for (Plane* plane : {&refR, &refG, &refB, &objR, &objG, &objB}) release(*plane);
  return d;
}

CoefficientTable fitCoefficients(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB) {
  Design design = buildDesign(refR, refG, refB, objR, objG, objB);
  return solveDesign(design);
}

}  // namespace tint
