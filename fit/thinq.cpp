#include "fit/thinq.h"

#include "platform/simd.h"

namespace tint {

namespace {

using Eigen::Index;
constexpr Index kTerms = kTermCount;

// How thinQTransposedTimes does it.
//
// The operations are those of applyHouseholderOnTheLeft(v, τ) on rows k and
// below, for reflector k = 9 down to 0:
//   nothing if τ = 0; on a single row, each entry times (1 − τ); otherwise
//   t_j = (0 + Σ v_i·q_ij) + q_kj,  q_kj ← q_kj − τ·t_j,  q_ij ← q_ij − t_j·(τ·v_i)
// where the sum runs over the rows below k and v is the reflector's essential
// part (factor column k below the diagonal). The sums are those of Eigen's
// matrix-vector kernel with the two-double packets of the default build
// (SSE2 on x86-64; no fused multiply-add): two running sums from zero, one
// over the even positions and one over the odd, added together, then the
// last product alone when the count is odd, and the total added to the
// zeroed result. The kernel forms each column's sum in that order whichever
// columns it shares a pass with, and Qᵀ·b is one such sum per term. (A build
// for wider packets sums in another order; the fit's step-by-step test
// would show it.)
//
// Only columns k to 9 are touched by reflector k: on rows k and below the
// columns left of k still hold the identity's zeros, so their sums are zero,
// their updates subtract zeros, and leaving them out changes no bit. So
// column j of Q is needed only from reflector j on, when the factors' column
// j has been used for the last time: Q takes its place, and R, which the
// solve needs, is copied out first.

// Sums of products over `count` positions, one per column, in the kernel's
// order: lanes[j] holds the running sums over the even and the odd
// positions, and the product of the last position of an odd count is kept
// apart.
struct Sums {
  explicit Sums(Index positions) : count(positions) {
    for (Pair& p : lanes) p = both(0.0);
  }
  // What the kernel stores into a zeroed result.
  double total(Index column) const {
    double s = low(lanes[column]) + high(lanes[column]);
    if (count % 2 != 0) s = s + last[column];
    return 0.0 + s;
  }

  Index count;
  Pair lanes[kTerms];
  double last[kTerms] = {};
};

}  // namespace

template <class Sample>
Products thinQTransposedTimes(double* factors, Index n, const Eigen::VectorXd& tau, const RightHandSides<Sample>& rhs) {
  const auto column = [&](Index j) { return factors + j * n; };
  const auto rightHandSides = [&](Index i, double b[kChannelCount]) { rhs.at(i, b); };

  // Reflector 9's sums, over rows 10 and below of the identity's column 9:
  // zeros.
  Sums next(n - kTerms);
  for (Index i = kTerms; i + 1 < n; i += 2) {
    next.lanes[kTerms - 1] = next.lanes[kTerms - 1] + both(0.0) * pairAt(column(kTerms - 1) + i);
  }
  if (next.count % 2 != 0) next.last[kTerms - 1] = 0.0 * column(kTerms - 1)[n - 1];

  Sums products[kChannelCount] = {Sums(n), Sums(n), Sums(n)};
  for (Index k = kTerms - 1; k >= 0; --k) {
    const Sums sums = next;
    const double t = tau(k);
    const bool oneRow = n - k == 1;
    const bool update = !oneRow && t != 0.0;
    const bool lastReflector = k == 0;
    double factor[kTerms] = {};  // t_j
    Pair factorPairs[kTerms];
    for (Index j = k; j < kTerms; ++j) {
      factor[j] = sums.total(j) + (j == k ? 1.0 : column(j)[k]);
      factorPairs[j] = both(factor[j]);
    }
    for (Index i = 0; i < k; ++i) column(k)[i] = 0.0;  // the identity's column k above row k

    // Row i's entries in columns k to 9 after the reflector, one row alone.
    const auto rowAfter = [&](Index i, double q[kTerms]) {
      if (i == k) {
        for (Index j = k; j < kTerms; ++j) {
          q[j] = j == k ? 1.0 : column(j)[k];
          if (oneRow) {
            q[j] = q[j] * (1.0 - t);
          } else if (update) {
            q[j] = q[j] - t * factor[j];
          }
        }
      } else if (update) {
        const double scaled = t * column(k)[i];  // τ·v_i
        q[k] = 0.0 - factor[k] * scaled;
        for (Index j = k + 1; j < kTerms; ++j) q[j] = column(j)[i] - factor[j] * scaled;
      } else {
        q[k] = 0.0;
        for (Index j = k + 1; j < kTerms; ++j) q[j] = column(j)[i];
      }
    };

    // The rows from k down, two at a time: the updated rows are stored, and
    // their products taken with reflector k - 1 (whose column is still the
    // identity's zero on these rows) or, after reflector 0, with b.
    next = Sums(n - k);
    const Index count = n - k;
    for (Index i = k; i + 1 < k + count; i += 2) {
      Pair q[kTerms];
      if (i == k) {
        double first[kTerms], second[kTerms];
        rowAfter(i, first);
        rowAfter(i + 1, second);
        for (Index j = k; j < kTerms; ++j) q[j] = pairOf(first[j], second[j]);
      } else if (update) {
        const Pair scaled = both(t) * pairAt(column(k) + i);
        q[k] = both(0.0) - factorPairs[k] * scaled;
        for (Index j = k + 1; j < kTerms; ++j) q[j] = pairAt(column(j) + i) - factorPairs[j] * scaled;
      } else {
        q[k] = both(0.0);
        for (Index j = k + 1; j < kTerms; ++j) q[j] = pairAt(column(j) + i);
      }
      if (!lastReflector) {
        const Pair v = pairAt(column(k - 1) + i);
        next.lanes[k - 1] = next.lanes[k - 1] + both(0.0) * v;
        for (Index j = k; j < kTerms; ++j) {
          next.lanes[j] = next.lanes[j] + q[j] * v;
          store(column(j) + i, q[j]);
        }
      } else {
        double b0[kChannelCount], b1[kChannelCount];
        rightHandSides(i, b0);
        rightHandSides(i + 1, b1);
        for (int ch = 0; ch < kChannelCount; ++ch) {
          const Pair b = pairOf(b0[ch], b1[ch]);
          for (Index j = 0; j < kTerms; ++j) products[ch].lanes[j] = products[ch].lanes[j] + q[j] * b;
        }
      }
    }
    if (count % 2 != 0) {
      const Index i = n - 1;
      double q[kTerms];
      rowAfter(i, q);
      if (!lastReflector) {
        const double v = column(k - 1)[i];
        next.last[k - 1] = 0.0 * v;
        for (Index j = k; j < kTerms; ++j) {
          next.last[j] = q[j] * v;
          column(j)[i] = q[j];
        }
      } else {
        double b[kChannelCount];
        rightHandSides(i, b);
        for (int ch = 0; ch < kChannelCount; ++ch) {
          for (Index j = 0; j < kTerms; ++j) products[ch].last[j] = q[j] * b[ch];
        }
      }
    }
  }

  Products result{};
  for (Index j = 0; j < kTerms; ++j) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
      result[static_cast<std::size_t>(j)][static_cast<std::size_t>(ch)] = products[ch].total(j);
    }
  }
  return result;
}

template <class Sample>
Products eigenThinQTransposedTimes(const Factorization& qr, const RightHandSides<Sample>& rhs) {
  const Index n = qr.matrixQR().rows();
  const Eigen::MatrixXd q = qr.householderQ() * Eigen::MatrixXd::Identity(n, kTerms);
  Products result{};
  for (int ch = 0; ch < kChannelCount; ++ch) {
    Eigen::VectorXd b(n);
    for (Index i = 0; i < n; ++i) {
      double row[kChannelCount];
      rhs.at(i, row);
      b(i) = row[ch];
    }
    const Eigen::VectorXd qtb = q.transpose() * b;
    for (Index j = 0; j < kTerms; ++j) result[static_cast<std::size_t>(j)][static_cast<std::size_t>(ch)] = qtb(j);
  }
  return result;
}

template Products thinQTransposedTimes(double*, Index, const Eigen::VectorXd&, const RightHandSides<std::uint8_t>&);
template Products eigenThinQTransposedTimes(const Factorization&, const RightHandSides<std::uint8_t>&);
template Products thinQTransposedTimes(double*, Index, const Eigen::VectorXd&, const RightHandSides<std::uint16_t>&);
template Products eigenThinQTransposedTimes(const Factorization&, const RightHandSides<std::uint16_t>&);

}  // namespace tint
