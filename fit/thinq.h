// Qᵀ·b of the fit, with the thin Q formed in the factors' own storage.
//
// The fit needs Qᵀ·b for three right-hand sides b, where Q is the thin
// (rows × 10) orthogonal factor of a Householder QR. Formed the usual way,
// Eigen's householderQ() times the rows × 10 identity, Q takes 80 bytes per
// pixel of its own, and Qᵀ·b is then Eigen's matrix-vector product.
// thinQTransposedTimes makes the same floating-point operations in the same
// order, so it gives the same bits, in the factors' storage instead: it takes
// no memory of its own (the usual form takes 104 bytes per pixel, all fresh,
// for Q and three right-hand sides), skips the columns still equal to the
// identity's zeros (55 column updates instead of 100) and makes each update
// in one pass with the next reflector's sums. With it tintfit's peak is 91
// bytes per pixel, against 192 (bench/README.md).
//
// That order is Eigen's, and is proven here against one version and one
// packet width: Eigen 3.4.0 with two-double packets and no fused
// multiply-add (the x86-64 default, SSE2). kThinQOwnOrder says whether this
// build is that one; where it is not, the fit uses eigenThinQTransposedTimes,
// Eigen's own computation, whatever its order and memory. The fit's tests hold
// the two to the same bits on every build where both exist.
#pragma once

#include <Eigen/Core>
#include <Eigen/QR>
#include <array>
#include <cstdint>

#include "model/model.h"

namespace tint {

constexpr bool kThinQOwnOrder = EIGEN_WORLD_VERSION == 3 && EIGEN_MAJOR_VERSION == 4 && EIGEN_MINOR_VERSION == 0 &&
                                Eigen::internal::packet_traits<double>::size == 2
#ifdef EIGEN_VECTORIZE_FMA
                                && false
#endif
    ;

// The fit's factorization: Householder QR without pivoting, in the design's
// own storage.
using Factorization = Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>>;

// Qᵀ·b: term by term, the three channels.
using Products = std::array<std::array<double, kChannelCount>, kTermCount>;

// The three right-hand sides: row i holds channel ch's sample i times
// `scale`, for i below `samples`, and 0 on the rows that pad fewer than ten
// samples.
template <class Sample>
struct RightHandSides {
  const Sample* channel[kChannelCount];
  Eigen::Index samples;
  double scale;

  void at(Eigen::Index i, double b[kChannelCount]) const {
    for (int ch = 0; ch < kChannelCount; ++ch) b[ch] = i < samples ? channel[ch][i] * scale : 0.0;
  }
};

// Given a factorization's packed factors (rows × 10, column-major, rows ≥ 10)
// and its Householder coefficients tau, overwrites the factors with the thin
// Q and returns Qᵀ·b, the same bits as eigenThinQTransposedTimes. The factors
// are used up: copy R out first.
template <class Sample>
Products thinQTransposedTimes(double* factors, Eigen::Index rows, const Eigen::VectorXd& tau,
                              const RightHandSides<Sample>& b);

// The same by Eigen's own householderQ() and matrix-vector product.
template <class Sample>
Products eigenThinQTransposedTimes(const Factorization& qr, const RightHandSides<Sample>& b);

}  // namespace tint
