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

CoefficientTable solveDesign(Eigen::MatrixXd& design, const Eigen::VectorXd& rhsRed, const Eigen::VectorXd& rhsGreen,
                             const Eigen::VectorXd& rhsBlue) {
  // In place: the factorization works on the design's own storage instead of
  // a copy; the arithmetic is the same.
  const Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>> qr(design);
  const Eigen::MatrixXd thinQ = qr.householderQ() * Eigen::MatrixXd::Identity(design.rows(), kTerms);

  CoefficientTable table{};
  const Eigen::VectorXd* rhs[kChannelCount] = {&rhsRed, &rhsGreen, &rhsBlue};
  for (int ch = 0; ch < kChannelCount; ++ch) {
    Eigen::Map<Eigen::Matrix<double, kTerms, 1>, 0, Eigen::InnerStride<kChannelCount>> column(table.data() + ch);
    column = thinQ.transpose() * *rhs[ch];
    qr.matrixQR().topLeftCorner(kTerms, kTerms).triangularView<Eigen::Upper>().solveInPlace(column);
  }
  return table;
}

CoefficientTable fitCoefficients(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB) {
  const double s = 1.0 / 255.0;
  refR *= s;
  refG *= s;
  refB *= s;
  objR *= s;
  objG *= s;
  objB *= s;

  const Eigen::Index height = refR.rows();
  const Eigen::Index width = refR.cols();
  const Eigen::Index samples = height * width;
  // Fewer than ten samples: zero rows up to ten, as though they were masked,
  // so the leading 10 × 10 triangle exists.
  const Eigen::Index rows = std::max(samples, kTerms);

  Eigen::MatrixXd design(rows, kTerms);
  Eigen::VectorXd rhsR = Eigen::VectorXd::Zero(rows);
  Eigen::VectorXd rhsG = Eigen::VectorXd::Zero(rows);
  Eigen::VectorXd rhsB = Eigen::VectorXd::Zero(rows);
  design.bottomRows(rows - samples).setZero();

  for (Eigen::Index y = 0; y < height; ++y) {
    for (Eigen::Index x = 0; x < width; ++x) {
      const Eigen::Index i = y * width + x;
      const double r = objR(y, x);
      const double g = objG(y, x);
      const double b = objB(y, x);
      if (isMaskColour(r, g, b) || isMaskColour(refR(y, x), refG(y, x), refB(y, x))) {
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
      rhsR(i) = refR(y, x);
      rhsG(i) = refG(y, x);
      rhsB(i) = refB(y, x);
    }
  }

  // Everything the solve needs is in the design and the right-hand sides now.
  for (Plane* plane : {&refR, &refG, &refB, &objR, &objG, &objB}) release(*plane);

  return solveDesign(design, rhsR, rhsG, rhsB);
}

}  // namespace tint
