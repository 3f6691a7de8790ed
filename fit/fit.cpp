#include "fit/fit.h"

#include <Eigen/QR>
#include <Eigen/SVD>
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "fit/thinq.h"
#include "platform/threads.h"
#include "refusal/refusal.h"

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

// What a sample of each depth is multiplied by.
constexpr double fitScaleOf(std::uint8_t) { return kFitScale; }
constexpr double fitScaleOf(std::uint16_t) { return kWordFitScale; }

// What the pixels used hold: how many there are, and which levels each
// channel of the object image takes among them.
template <class Sample>
struct Used {
  std::int64_t pixels = 0;
  std::bitset<std::size_t{std::numeric_limits<Sample>::max()} + 1> levels[kChannelCount];

  void add(const Used& other) {
    pixels += other.pixels;
    for (int c = 0; c < kChannelCount; ++c) levels[c] |= other.levels[c];
  }
};

// Rows [first, last) of the design: sample i is pixel (i / width, i % width)
// of the reference's size; past the samples (fewer than ten) a row is zero.
template <class RefSample, class ObjSample>
void fillRows(const ImageOf<RefSample>& ref, const ImageOf<ObjSample>& obj, Index first, Index last,
              Eigen::MatrixXd& design, Used<ObjSample>& used) {
  constexpr double scale = fitScaleOf(ObjSample{});
  const Index width = ref.red.cols();
  const Index samples = ref.red.size();
  Index y = width > 0 ? first / width : 0;
  Index x = width > 0 ? first % width : 0;
  for (Index i = first; i < last; ++i) {
    if (i >= samples) {
      design.row(i).setZero();
      continue;
    }
    const ObjSample r = obj.red(y, x), g = obj.green(y, x), b = obj.blue(y, x);
    if (isMaskColour(r, g, b) || isMaskColour(ref.red(y, x), ref.green(y, x), ref.blue(y, x))) {
      design.row(i).setZero();
    } else {
      designRow(r * scale, g * scale, b * scale, design.row(i));
      ++used.pixels;
      used.levels[0].set(r);
      used.levels[1].set(g);
      used.levels[2].set(b);
    }
    if (++x == width) {
      x = 0;
      ++y;
    }
  }
}

[[noreturn]] void cannotFit(const std::string& why) {
  throw Refused(Refusal::CannotFit, "cannot fit the model: " + why);
}

// The refusals that need only the pixels used, before any factorization.
template <class Sample>
void checkPixelsUsed(const Used<Sample>& used) {
  if (used.pixels == 0) {
    cannotFit("no pixel is left to fit (every pixel is pure green in either image, or black in the mask)");
  }
  // A cubic and a constant in one channel need four distinct points.
  constexpr std::size_t kFewestLevels = 4;
  static const char* const kNames[kChannelCount] = {"red", "green", "blue"};
  for (int c = 0; c < kChannelCount; ++c) {
    const std::size_t levels = used.levels[c].count();
    if (levels < kFewestLevels) {
      cannotFit("the object image's " + std::string(kNames[c]) + " channel takes only " + std::to_string(levels) +
                (levels == 1 ? " level" : " distinct levels") + " among the " + std::to_string(used.pixels) +
                " pixels used; the model needs at least " + std::to_string(kFewestLevels));
    }
  }
}

// The rank rule of LAPACK and NumPy's matrix_rank on the triangular factor,
// whose singular values are the design's: rank-deficient when the smallest
// is at most max(rows, columns) · ε times the largest.
void checkDetermined(const Eigen::Matrix<double, kTerms, kTerms>& r, Index rows) {
  const Eigen::Matrix<double, kTerms, kTerms> upper = r.triangularView<Eigen::Upper>();
  const Eigen::JacobiSVD<Eigen::Matrix<double, kTerms, kTerms>> svd(upper);
  const auto& sigma = svd.singularValues();  // largest first
  const double tolerance = static_cast<double>(std::max(rows, kTerms)) * std::numeric_limits<double>::epsilon();
  if (!(sigma(kTerms - 1) > tolerance * sigma(0))) {
    cannotFit(
        "the pixels used do not determine the model: its equations are numerically singular (the object image's "
        "channels vary together, or too few pixels are used)");
  }
}

}  // namespace

template <class ReferenceSample, class ObjectSample>
CoefficientTable fitCoefficients(ImageOf<ReferenceSample> reference, ImageOf<ObjectSample> object) {
  const Index samples = reference.red.size();
  Eigen::MatrixXd design(std::max(samples, kTerms), kTerms);

  // Taking that much fresh memory costs more than the arithmetic done on it:
  // its first touch is shared out over the cores, one run of rows each.
  Used<ObjectSample> used;
  std::mutex joining;
  inPieces(design.rows(), kSamplesPerPiece, std::min(cores(), kMostThreads), [&](Index first, Index last) {
    Used<ObjectSample> piece;
    fillRows(reference, object, first, last, design, piece);
    const std::lock_guard<std::mutex> lock(joining);
    used.add(piece);
  });
  object = ImageOf<ObjectSample>{};  // the reference's samples are still to come, as the right-hand sides
  checkPixelsUsed(used);

  // In place: the factorization works on the design's own storage instead of
  // a copy; the arithmetic is the same.
  const Factorization qr(design);
  const Eigen::Matrix<double, kTerms, kTerms> r = qr.matrixQR().topLeftCorner<kTerms, kTerms>();
  checkDetermined(r, design.rows());
  const RightHandSides<ReferenceSample> rightHandSides{
      {reference.red.data(), reference.green.data(), reference.blue.data()}, samples, fitScaleOf(ReferenceSample{})};
  Products qtb;
  if constexpr (kThinQOwnOrder) {
    // The design's storage becomes Q: R and the taus are copied out first.
    const Eigen::VectorXd tau = qr.hCoeffs();
    qtb = thinQTransposedTimes(design.data(), design.rows(), tau, rightHandSides);
  } else {
    qtb = eigenThinQTransposedTimes(qr, rightHandSides);
  }

  CoefficientTable table{};
  for (int ch = 0; ch < kChannelCount; ++ch) {
    Eigen::Map<Eigen::Matrix<double, kTerms, 1>, 0, Eigen::InnerStride<kChannelCount>> column(table.data() + ch);
    for (Index j = 0; j < kTerms; ++j) column(j) = qtb[static_cast<std::size_t>(j)][static_cast<std::size_t>(ch)];
    r.triangularView<Eigen::Upper>().solveInPlace(column);
  }
  return table;
}

template CoefficientTable fitCoefficients(ByteImage, ByteImage);
template CoefficientTable fitCoefficients(ByteImage, WordImage);
template CoefficientTable fitCoefficients(WordImage, ByteImage);
template CoefficientTable fitCoefficients(WordImage, WordImage);

CoefficientTable fitCoefficients(AnyImage reference, AnyImage object) {
  return std::visit([](auto& ref, auto& obj) { return fitCoefficients(std::move(ref), std::move(obj)); }, reference,
                    object);
}

}  // namespace tint
