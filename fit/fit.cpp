#include "fit/fit.h"

#include <Eigen/Householder>
#include <Eigen/QR>
#include <algorithm>
#include <cstdint>

#include "fit/threads.h"

namespace tint {

namespace {

constexpr Eigen::Index kTerms = kTermCount;

// Below this many samples a piece of the design is not worth a thread.
constexpr Eigen::Index kSamplesPerThread = Eigen::Index{1} << 17;

using Factorization = Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>>;

bool isMaskColour(double r, double g, double b) { return r == 0.0 && g == 1.0 && b == 0.0; }

// The samples of the three planes of one image, scaled to 0..1 by the double
// 1/255 as they are taken: the same product as scaling the planes in place
// first, without another pass over them.
template <class Sample>
struct Scaled {
  const PlaneOf<Sample>& r;
  const PlaneOf<Sample>& g;
  const PlaneOf<Sample>& b;

  static constexpr double kScale = 1.0 / 255.0;
  Eigen::Index width() const { return r.cols(); }
  Eigen::Index samples() const { return r.rows() * r.cols(); }
  double red(Eigen::Index y, Eigen::Index x) const { return static_cast<double>(r(y, x)) * kScale; }
  double green(Eigen::Index y, Eigen::Index x) const { return static_cast<double>(g(y, x)) * kScale; }
  double blue(Eigen::Index y, Eigen::Index x) const { return static_cast<double>(b(y, x)) * kScale; }
  bool masked(Eigen::Index y, Eigen::Index x) const { return isMaskColour(red(y, x), green(y, x), blue(y, x)); }
};

// Calls visit(i, y, x) for samples i in [first, last), sample i being pixel
// (i / width, i % width) of the reference's size.
template <class Visit>
void forSamples(Eigen::Index width, Eigen::Index first, Eigen::Index last, const Visit& visit) {
  if (first >= last) return;  // nothing to do, and width may be 0
  Eigen::Index y = first / width;
  Eigen::Index x = first % width;
  for (Eigen::Index i = first; i < last; ++i) {
    visit(i, y, x);
    if (++x == width) {
      x = 0;
      ++y;
    }
  }
}

// Design rows [first, last): r, r², r³, g, g², g³, b, b², b³, 1 of the object
// sample, or zero where either image holds the mask colour.
template <class Sample>
void fillMatrix(const Scaled<Sample>& ref, const Scaled<Sample>& obj, Eigen::Index first, Eigen::Index last,
                Eigen::MatrixXd& design) {
  forSamples(ref.width(), first, last, [&](Eigen::Index i, Eigen::Index y, Eigen::Index x) {
    const double r = obj.red(y, x);
    const double g = obj.green(y, x);
    const double b = obj.blue(y, x);
    if (isMaskColour(r, g, b) || ref.masked(y, x)) {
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
  });
}

// Right-hand-side entries [first, last): the reference's scaled samples,
// masked or not.
template <class Sample>
void fillRightHandSides(const Scaled<Sample>& ref, Eigen::Index first, Eigen::Index last, Design& d) {
  forSamples(ref.width(), first, last, [&](Eigen::Index i, Eigen::Index y, Eigen::Index x) {
    d.red(i) = ref.red(y, x);
    d.green(i) = ref.green(y, x);
    d.blue(i) = ref.blue(y, x);
  });
}

// A design of at least ten rows, with the rows and entries beyond the
// samples zero: fewer than ten samples are padded as though masked, so the
// leading 10 × 10 triangle exists.
Design emptyDesign(Eigen::Index samples) {
  const Eigen::Index rows = std::max(samples, kTerms);
  Design d{Eigen::MatrixXd(rows, kTerms), Eigen::VectorXd(rows), Eigen::VectorXd(rows), Eigen::VectorXd(rows)};
  for (Eigen::VectorXd* v : {&d.red, &d.green, &d.blue}) v->tail(rows - samples).setZero();
  d.matrix.bottomRows(rows - samples).setZero();
  return d;
}

template <class Sample>
void release(PlaneOf<Sample>& r, PlaneOf<Sample>& g, PlaneOf<Sample>& b) {
  for (PlaneOf<Sample>* plane : {&r, &g, &b}) plane->resize(0, 0);
}

// The thin Q: the Householder sequence times the rows × 10 identity.
Eigen::MatrixXd thinQOf(const Factorization& qr) {
  return qr.householderQ() * Eigen::MatrixXd::Identity(qr.rows(), kTerms);
}

// The leading 10 × 10 block of the factors, whose upper triangle is R. A
// copy, so the design's storage can go once Q is formed.
using Triangle = Eigen::Matrix<double, kTerms, kTerms>;
Triangle triangleOf(const Factorization& qr) { return qr.matrixQR().topLeftCorner<kTerms, kTerms>(); }

// For each channel Qᵀ·b solved by back substitution through R.
CoefficientTable solveChannels(const Eigen::MatrixXd& thinQ, const Triangle& r, const Design& design) {
  CoefficientTable table{};
  const Eigen::VectorXd* rhs[kChannelCount] = {&design.red, &design.green, &design.blue};
  for (int ch = 0; ch < kChannelCount; ++ch) {
    Eigen::Map<Eigen::Matrix<double, kTerms, 1>, 0, Eigen::InnerStride<kChannelCount>> column(table.data() + ch);
    column = thinQ.transpose() * *rhs[ch];
    r.triangularView<Eigen::Upper>().solveInPlace(column);
  }
  return table;
}

// The design for these planes with its matrix filled, one piece per core,
// and its right-hand sides still to fill.
template <class Sample>
Design designWithMatrix(const Scaled<Sample>& ref, const Scaled<Sample>& obj) {
  Design d = emptyDesign(ref.samples());
  inPieces(ref.samples(), kSamplesPerThread, coresToUse(), [&](Eigen::Index first, Eigen::Index last) {
    fillMatrix(ref, obj, first, last, d.matrix);
  });
  return d;
}

template <class Sample>
Design designFrom(PlaneOf<Sample>& refR, PlaneOf<Sample>& refG, PlaneOf<Sample>& refB, PlaneOf<Sample>& objR,
                  PlaneOf<Sample>& objG, PlaneOf<Sample>& objB) {
  const Scaled<Sample> ref{refR, refG, refB};
  Design d = designWithMatrix(ref, Scaled<Sample>{objR, objG, objB});
  inPieces(ref.samples(), kSamplesPerThread, coresToUse(), [&](Eigen::Index first, Eigen::Index last) {
    fillRightHandSides(ref, first, last, d);
  });
  // Everything the solve needs is in the design and the right-hand sides now.
  release<Sample>(refR, refG, refB);
  release<Sample>(objR, objG, objB);
  return d;
}

// The fit with the second core put to use: the right-hand sides need only
// the reference, and the factorization only the matrix, so one thread fills
// them while this one factorizes. Every value is computed as in
// buildDesign followed by solveDesign.
template <class Sample>
CoefficientTable fitFrom(PlaneOf<Sample>& refR, PlaneOf<Sample>& refG, PlaneOf<Sample>& refB,
                         PlaneOf<Sample>& objR, PlaneOf<Sample>& objG, PlaneOf<Sample>& objB) {
  const Scaled<Sample> ref{refR, refG, refB};
  Design d = designWithMatrix(ref, Scaled<Sample>{objR, objG, objB});
  release<Sample>(objR, objG, objB);

  BackgroundTask rightHandSides([&] {
    fillRightHandSides(ref, 0, ref.samples(), d);
    release<Sample>(refR, refG, refB);
  });
  // In place: the factorization works on the design's own storage instead of
  // a copy; the arithmetic is the same.
  const Factorization qr(d.matrix);
  const Eigen::MatrixXd thinQ = thinQOf(qr);
  const Triangle r = triangleOf(qr);
  rightHandSides.join();
  // The factors are spent now: they are given back to the system while
  // this thread works through Qᵀ·b, rather than at exit.
  BackgroundTask releaseFactors([&d] { d.matrix.resize(0, 0); });
  return solveChannels(thinQ, r, d);
}

}  // namespace

CoefficientTable solveDesign(Design& design) {
  // In place: the factorization works on the design's own storage instead of
  // a copy; the arithmetic is the same.
  const Factorization qr(design.matrix);
  return solveChannels(thinQOf(qr), triangleOf(qr), design);
}

Design buildDesign(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB) {
  return designFrom<double>(refR, refG, refB, objR, objG, objB);
}

Design buildDesign(BytePlane& refR, BytePlane& refG, BytePlane& refB, BytePlane& objR, BytePlane& objG,
                   BytePlane& objB) {
  return designFrom<std::uint8_t>(refR, refG, refB, objR, objG, objB);
}

CoefficientTable fitCoefficients(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB) {
  return fitFrom<double>(refR, refG, refB, objR, objG, objB);
}

CoefficientTable fitCoefficients(BytePlane& refR, BytePlane& refG, BytePlane& refB, BytePlane& objR,
                                 BytePlane& objG, BytePlane& objB) {
  return fitFrom<std::uint8_t>(refR, refG, refB, objR, objG, objB);
}

}  // namespace tint
