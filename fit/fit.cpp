#include "fit/fit.h"

#include <Eigen/Householder>
#include <Eigen/QR>
#include <algorithm>
#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageio/threads.h"

namespace tint {

namespace {

using Eigen::Index;

constexpr Index kTerms = kTermCount;

// The fewest samples worth a thread of their own. A piece of 2^17 samples is
// 10 MB of the design to write and first touch, some milliseconds of work
// even on a quiet machine, against 0.05 to 0.2 ms to start and join a thread
// on the machine of bench/README.md: a thread is started only for work
// dozens of times its cost, and a small image (the tests, a thumbnail) is
// filled on the calling thread alone.
constexpr Index kSamplesPerPiece = Index{1} << 17;

// The most threads the fill uses. The fill's cost is the first touch of the
// design's pages, which the threads share out: on the machine of
// bench/README.md two threads took half the time of one. With eight the fill
// takes an eighth of its one-thread time, and each thread beyond saves less
// than the one before (the ninth a seventy-second) while it competes for the
// same memory bus and page-fault path and reserves a stack of its own; the
// factorization after the fill is sequential whatever the count.
constexpr Index kMostThreads = 8;

using Factorization = Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>>;

// Rows [first, last) of the design: sample i is pixel (i / width, i % width)
// of the reference's size; past the samples (fewer than ten) a row is zero.
void fillRows(const ByteImage& ref, const ByteImage& obj, Index first, Index last, Eigen::MatrixXd& design) {
  const Index width = ref.red.cols();
  const Index samples = ref.red.size();
  Index y = width > 0 ? first / width : 0;
  Index x = width > 0 ? first % width : 0;
  for (Index i = first; i < last; ++i) {
    if (i >= samples) {
      design.row(i).setZero();
      continue;
    }
    const std::uint8_t r = obj.red(y, x), g = obj.green(y, x), b = obj.blue(y, x);
    if (isMaskColour(r, g, b) || isMaskColour(ref.red(y, x), ref.green(y, x), ref.blue(y, x))) {
      design.row(i).setZero();
    } else {
      designRow(r * kFitScale, g * kFitScale, b * kFitScale, design.row(i));
    }
    if (++x == width) {
      x = 0;
      ++y;
    }
  }
}

// The right-hand side of channel ch at row i: the reference's sample scaled,
// masked or not; zero on the rows that pad fewer than ten samples.
double rightHandSide(const ByteImage& ref, int ch, Index i) {
  if (i >= ref.red.size()) return 0.0;
  const BytePlane& plane = ch == 0 ? ref.red : (ch == 1 ? ref.green : ref.blue);
  return plane.data()[i] * kFitScale;
}

// --- The thin Q and Qᵀ·b -------------------------------------------------------
//
// The thin Q is Eigen's Householder sequence applied to the rows × 10
// identity (householderQ() * Identity), and Qᵀ·b is Eigen's matrix-vector
// product. Both are computed here with the same floating-point operations in
// the same order, so with the same bits, but without the memory of their
// usual form: Q is built in the factors' own storage, and each reflector's
// update is made in the same pass over the rows as the next reflector's
// products (or, after the last, as Qᵀ·b), so no rows × 10 matrix beyond the
// design is taken, and no right-hand side is stored.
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

// Two doubles side by side, each operation made on each alone: two rows of
// a column, or the two running sums of the kernel. Where the processor has
// SSE2 (as the kernel uses it) they are one register.
#if defined(__SSE2__)
struct Pair {
  __m128d v;
};
inline Pair pairAt(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store(double* p, Pair x) { _mm_storeu_pd(p, x.v); }
inline Pair pairOf(double low, double high) { return {_mm_set_pd(high, low)}; }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline double low(Pair x) { return _mm_cvtsd_f64(x.v); }
inline double high(Pair x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x.v, x.v)); }
#else
struct Pair {
  double low, high;
};
inline Pair pairAt(const double* p) { return {p[0], p[1]}; }
inline void store(double* p, Pair x) { p[0] = x.low, p[1] = x.high; }
inline Pair pairOf(double low, double high) { return {low, high}; }
inline Pair operator+(Pair a, Pair b) { return {a.low + b.low, a.high + b.high}; }
inline Pair operator-(Pair a, Pair b) { return {a.low - b.low, a.high - b.high}; }
inline Pair operator*(Pair a, Pair b) { return {a.low * b.low, a.high * b.high}; }
inline double low(Pair x) { return x.low; }
inline double high(Pair x) { return x.high; }
#endif
inline Pair both(double x) { return pairOf(x, x); }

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

// Qᵀ·b: term by term, the three channels.
using Products = std::array<std::array<double, kChannelCount>, kTerms>;

// Forms Q in the factors' storage (n × 10, column-major, n ≥ 10, taus tau)
// and returns Qᵀ·b, the right-hand sides taken from the reference.
Products thinQTimes(double* factors, Index n, const Eigen::VectorXd& tau, const ByteImage& ref) {
  const auto column = [&](Index j) { return factors + j * n; };
  const auto rightHandSides = [&](Index i, double b[kChannelCount]) {
    for (int ch = 0; ch < kChannelCount; ++ch) b[ch] = rightHandSide(ref, ch, i);
  };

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

}  // namespace

CoefficientTable fitCoefficients(ByteImage reference, ByteImage object) {
  const Index samples = reference.red.size();
  Eigen::MatrixXd design(std::max(samples, kTerms), kTerms);

  // Taking that much fresh memory costs more than the arithmetic done on it:
  // its first touch is shared out over the cores, one run of rows each.
  inPieces(design.rows(), kSamplesPerPiece, std::min(cores(), kMostThreads),
           [&](Index first, Index last) { fillRows(reference, object, first, last, design); });
  object = ByteImage{};  // the reference's samples are still to come, as the right-hand sides

  // In place: the factorization works on the design's own storage instead of
  // a copy; the arithmetic is the same.
  const Factorization qr(design);
  // The design's storage becomes Q next: R and the taus are copied out first.
  const Eigen::Matrix<double, kTerms, kTerms> r = qr.matrixQR().topLeftCorner<kTerms, kTerms>();
  const Eigen::VectorXd tau = qr.hCoeffs();
  const Products qtb = thinQTimes(design.data(), design.rows(), tau, reference);

  CoefficientTable table{};
  for (int ch = 0; ch < kChannelCount; ++ch) {
    Eigen::Map<Eigen::Matrix<double, kTerms, 1>, 0, Eigen::InnerStride<kChannelCount>> column(table.data() + ch);
    for (Index j = 0; j < kTerms; ++j) column(j) = qtb[static_cast<std::size_t>(j)][static_cast<std::size_t>(ch)];
    r.triangularView<Eigen::Upper>().solveInPlace(column);
  }
  return table;
}

}  // namespace tint
