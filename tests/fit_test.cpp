#include "fit/fit.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>

#include "support.h"

namespace {

using testing_support::Image;
using testing_support::Rgb;
using tint::CoefficientTable;
using tint::Plane;

// A well-conditioned scene: smooth ramps plus noise, so every channel takes
// many distinct values and every term of the model is determined.
Image scene(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-20, 20);
  Image im{Plane(height, width), Plane(height, width), Plane(height, width)};
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      im.r(y, x) = clamp(255 * x / (width - 1) + noise(random));
      im.g(y, x) = clamp(255 * y / (height - 1) + noise(random));
      im.b(y, x) = clamp((x * 37 + y * 91) % 256 + noise(random));
    }
  }
  return im;
}

CoefficientTable fit(Image ref, Image obj) {  // copies: the fit scales its planes in place
  return tint::fitCoefficients(ref.r, ref.g, ref.b, obj.r, obj.g, obj.b);
}

// The same fit over byte planes, as tintfit does it.
CoefficientTable fitBytes(const Image& ref, const Image& obj) {
  tint::BytePlane planes[6];
  const Plane* from[6] = {&ref.r, &ref.g, &ref.b, &obj.r, &obj.g, &obj.b};
  for (int k = 0; k < 6; ++k) planes[k] = from[k]->cast<std::uint8_t>();
  return tint::fitCoefficients(planes[0], planes[1], planes[2], planes[3], planes[4], planes[5]);
}

// The two halves called one after the other, as the benchmark of the
// factorization alone does.
CoefficientTable buildThenSolve(Image ref, Image obj) {
  tint::Design design = tint::buildDesign(ref.r, ref.g, ref.b, obj.r, obj.g, obj.b);
  return tint::solveDesign(design);
}

void paintMask(Image& im, int y, int x) {
  im.r(y, x) = 0;
  im.g(y, x) = 255;
  im.b(y, x) = 0;
}

bool sameBits(const CoefficientTable& a, const CoefficientTable& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// The fit written out step by step as it is defined, with the design matrix,
// the factorization's own copy, the thin Q and three separate right-hand sides.
CoefficientTable referenceFit(Image ref, Image obj) {
  const double s = 1.0 / 255.0;
  for (Plane* p : {&ref.r, &ref.g, &ref.b, &obj.r, &obj.g, &obj.b}) *p *= s;
  const Eigen::Index H = ref.r.rows(), W = ref.r.cols(), N = H * W;
  Eigen::MatrixXd A(N, 10);
  Eigen::VectorXd bR(N), bG(N), bB(N);
  for (Eigen::Index y = 0; y < H; ++y) {
    for (Eigen::Index x = 0; x < W; ++x) {
      const Eigen::Index i = y * W + x;
      const double r = obj.r(y, x), g = obj.g(y, x), b = obj.b(y, x);
      const bool masked = (r == 0.0 && g == 1.0 && b == 0.0) ||
                          (ref.r(y, x) == 0.0 && ref.g(y, x) == 1.0 && ref.b(y, x) == 0.0);
      if (masked) {
        A.row(i).setZero();
      } else {
        A.row(i) << r, r * r, (r * r) * r, g, g * g, (g * g) * g, b, b * b, (b * b) * b, 1.0;
      }
      bR(i) = ref.r(y, x);
      bG(i) = ref.g(y, x);
      bB(i) = ref.b(y, x);
    }
  }
  Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
  Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(N, 10);
  CoefficientTable table{};
  const Eigen::VectorXd* rhs[3] = {&bR, &bG, &bB};
  for (int ch = 0; ch < 3; ++ch) {
    Eigen::VectorXd column = Q.transpose() * *rhs[ch];
    qr.matrixQR().topLeftCorner(10, 10).triangularView<Eigen::Upper>().solveInPlace(column);
    for (int t = 0; t < 10; ++t) table[static_cast<std::size_t>(3 * t + ch)] = column(t);
  }
  return table;
}

void expectModel(const CoefficientTable& got, const CoefficientTable& want, double tolerance) {
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "position " << i;
}

TEST(FitCoefficients, AnUnchangedImageGivesTheIdentityModel) {
  const Image im = scene(40, 30, 1);
  const CoefficientTable identity = tint::identityModel();
  expectModel(fit(im, im), identity, 1e-9);
}

TEST(FitCoefficients, SwappedRedAndBlueAreUndone) {
  const Image ref = scene(40, 30, 2);
  const Image obj{ref.b, ref.g, ref.r};
  CoefficientTable swap{};
  swap[tint::coefficientIndex(tint::kB, 0)] = 1.0;  // red output from the object's blue
  swap[tint::coefficientIndex(tint::kG, 1)] = 1.0;
  swap[tint::coefficientIndex(tint::kR, 2)] = 1.0;
  expectModel(fit(ref, obj), swap, 1e-9);
}

// Every route to the coefficients gives the step-by-step result to the bit:
// double or byte planes, in one call or in two halves. The largest image is
// split over threads on a machine with more than one core (at least four
// pieces' worth of samples).
TEST(FitCoefficients, MatchesTheStepByStepFitBitForBit) {
  for (const auto& [width, height] :
       {std::pair{40, 30}, std::pair{7, 3}, std::pair{1, 64}, std::pair{2, 5}, std::pair{1024, 600}}) {
    Image ref = scene(std::max(width, 2), height, 3);
    Image obj = scene(std::max(width, 2), height, 4);
    if (width == 1) {
      ref = Image{ref.r.leftCols(1), ref.g.leftCols(1), ref.b.leftCols(1)};
      obj = Image{obj.r.leftCols(1), obj.g.leftCols(1), obj.b.leftCols(1)};
    }
    paintMask(obj, 0, 0);
    paintMask(ref, height - 1, 0);
    paintMask(obj, height / 2, width - 1);  // in the second piece when split
    const CoefficientTable want = referenceFit(ref, obj);
    EXPECT_TRUE(sameBits(fit(ref, obj), want)) << width << "x" << height;
    EXPECT_TRUE(sameBits(fitBytes(ref, obj), want)) << width << "x" << height << " bytes";
    EXPECT_TRUE(sameBits(buildThenSolve(ref, obj), want)) << width << "x" << height << " two halves";
  }
}

TEST(FitCoefficients, AgreesWithAnIndependentLeastSquaresSolution) {
  const Image ref = scene(50, 40, 5);
  Image obj = ref;
  for (Eigen::Index i = 0; i < obj.r.size(); ++i) {  // a non-linear tint with cross-talk
    const double r = ref.r.data()[i] / 255.0, g = ref.g.data()[i] / 255.0, b = ref.b.data()[i] / 255.0;
    obj.r.data()[i] = std::round(255.0 * std::clamp(0.8 * std::pow(r, 1.3) + 0.1 + 0.05 * g, 0.0, 1.0));
    obj.g.data()[i] = std::round(255.0 * std::clamp(0.9 * std::sqrt(g) + 0.04 * b, 0.0, 1.0));
    obj.b.data()[i] = std::round(255.0 * std::clamp(0.7 * b + 0.2 * b * b + 0.05 * r, 0.0, 1.0));
  }
  const CoefficientTable got = fit(ref, obj);

  const Eigen::Index n = ref.r.size();
  Eigen::MatrixXd A(n, 10);
  Eigen::MatrixXd B(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double r = obj.r.data()[i] / 255.0, g = obj.g.data()[i] / 255.0, b = obj.b.data()[i] / 255.0;
    A.row(i) << r, r * r, r * r * r, g, g * g, g * g * g, b, b * b, b * b * b, 1.0;
    B.row(i) << ref.r.data()[i] / 255.0, ref.g.data()[i] / 255.0, ref.b.data()[i] / 255.0;
  }
  const Eigen::MatrixXd X = A.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(B);
  for (int ch = 0; ch < 3; ++ch) {
    for (int t = 0; t < 10; ++t) {
      EXPECT_NEAR(got[tint::coefficientIndex(t, ch)], X(t, ch), 1e-7 * (1.0 + std::abs(X(t, ch))))
          << "term " << t << " channel " << ch;
    }
  }
}

TEST(FitCoefficients, MaskedPixelsDoNotCountWhateverTheReferenceHoldsThere) {
  const Image ref = scene(40, 30, 6);
  Image obj = scene(40, 30, 7);
  Image refA = ref, refB = ref, objA = obj, objB = obj;
  for (int y = 5; y < 15; ++y) {
    for (int x = 10; x < 20; ++x) {
      paintMask(objA, y, x);  // masked in the object image ...
      paintMask(objB, y, x);
      refA.r(y, x) = 255;     // ... whatever the reference holds there
      refB.r(y, x) = 0;
      refB.b(y, x) = 17;
    }
  }
  for (int x = 0; x < 40; ++x) {
    paintMask(refA, 29, x);   // masked in the reference image ...
    paintMask(refB, 29, x);
    objA.g(29, x) = 3;        // ... whatever the object holds there
    objB.g(29, x) = 250;
  }
  const CoefficientTable a = fit(refA, objA);
  EXPECT_TRUE(sameBits(a, fit(refB, objB)));

  // And to rounding it is the fit over the other pixels alone: drop the
  // masked bottom row and the masked block's rows' worth of difference.
  Image refTop{refA.r.topRows(29), refA.g.topRows(29), refA.b.topRows(29)};
  Image objTop{objA.r.topRows(29), objA.g.topRows(29), objA.b.topRows(29)};
  expectModel(a, fit(refTop, objTop), 1e-9);
}

TEST(FitCoefficients, ColoursNextToTheMaskColourTakePart) {
  const Image ref = scene(30, 20, 8);
  const Image obj = scene(30, 20, 9);
  const Rgb near[] = {{0, 254, 0}, {1, 255, 0}, {0, 255, 1}};
  for (const Rgb& c : near) {
    Image refNear = ref, objNear = obj, objMasked = obj;
    for (int x = 0; x < 30; ++x) {
      objNear.r(3, x) = c.r;
      objNear.g(3, x) = c.g;
      objNear.b(3, x) = c.b;
      paintMask(objMasked, 3, x);
      refNear.r(3, x) = 255;  // a pull the fit must feel
    }
    EXPECT_FALSE(sameBits(fit(refNear, objNear), fit(refNear, objMasked)))
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(FitCoefficients, ALargerObjectContributesOnlyItsTopLeftPart) {
  const Image ref = scene(20, 15, 10);
  Image big = scene(26, 19, 11);
  const CoefficientTable before = fit(ref, big);
  big.r.rightCols(6).setConstant(3);
  big.g.bottomRows(4).setConstant(200);
  big.b.bottomRightCorner(4, 6).setConstant(99);
  EXPECT_TRUE(sameBits(fit(ref, big), before));
  Image topLeft{big.r.topLeftCorner(15, 20), big.g.topLeftCorner(15, 20), big.b.topLeftCorner(15, 20)};
  EXPECT_TRUE(sameBits(fit(ref, topLeft), before));
}

TEST(FitCoefficients, ConsumesItsPlanes) {
  Image ref = scene(12, 10, 12);
  Image obj = scene(12, 10, 13);
  tint::fitCoefficients(ref.r, ref.g, ref.b, obj.r, obj.g, obj.b);
  for (const Plane* p : {&ref.r, &ref.g, &ref.b, &obj.r, &obj.g, &obj.b}) EXPECT_EQ(p->size(), 0);

  tint::BytePlane bytes[6];
  for (tint::BytePlane& p : bytes) p = tint::BytePlane::Constant(10, 12, 7);
  tint::fitCoefficients(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
  for (const tint::BytePlane& p : bytes) EXPECT_EQ(p.size(), 0);
}

TEST(FitCoefficients, AFullyMaskedImageGivesNonFiniteCoefficients) {
  const Image ref = scene(8, 6, 14);
  Image obj = scene(8, 6, 15);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) paintMask(obj, y, x);
  }
  for (double v : fit(ref, obj)) EXPECT_FALSE(std::isfinite(v)) << v;
}

// Fewer than ten samples: the design is padded with zero rows (zero on the
// right-hand side too) up to ten rows. The constant, which such padding
// leaves undetermined, comes out 0, as does everything of an empty image;
// with nine samples the other nine terms interpolate them exactly.
TEST(FitCoefficients, FewerThanTenSamplesArePaddedWithZeroRows) {
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 4}}) {
    const Image empty{Plane(height, width), Plane(height, width), Plane(height, width)};
    for (double v : fit(empty, empty)) EXPECT_EQ(v, 0.0);
    for (double v : fitBytes(empty, empty)) EXPECT_EQ(v, 0.0);
  }

  Image ref(scene(3, 3, 16)), obj(scene(3, 3, 17));
  const CoefficientTable t = fit(ref, obj);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t[tint::coefficientIndex(tint::kConstant, ch)], 0.0);
  for (Eigen::Index i = 0; i < 9; ++i) {
    const double r = obj.r.data()[i] / 255.0, g = obj.g.data()[i] / 255.0, b = obj.b.data()[i] / 255.0;
    const double terms[9] = {r, r * r, r * r * r, g, g * g, g * g * g, b, b * b, b * b * b};
    const Plane* refPlanes[3] = {&ref.r, &ref.g, &ref.b};
    for (int ch = 0; ch < 3; ++ch) {
      double model = 0.0;
      for (int k = 0; k < 9; ++k) model += t[tint::coefficientIndex(k, ch)] * terms[k];
      EXPECT_NEAR(model, refPlanes[ch]->data()[i] / 255.0, 1e-6) << "sample " << i << " channel " << ch;
    }
  }

  Image few(scene(2, 2, 18));  // four samples: no access beyond the factorization
  const CoefficientTable four = fit(few, few);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(four[tint::coefficientIndex(tint::kConstant, ch)], 0.0);
}

}  // namespace
