#include "fit/fit.h"

#include "refusal/refusal.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tint::ByteImage;
using tint::BytePlane;
using tint::CoefficientTable;
using tint::Plane;

// A well-conditioned scene: smooth ramps plus noise, so every channel takes
// many distinct values and every term of the model is determined.
ByteImage scene(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-20, 20);
  ByteImage im{BytePlane(height, width), BytePlane(height, width), BytePlane(height, width)};
  auto byte = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      im.red(y, x) = byte(255 * x / std::max(width - 1, 1) + noise(random));
      im.green(y, x) = byte(255 * y / std::max(height - 1, 1) + noise(random));
      im.blue(y, x) = byte((x * 37 + y * 91) % 256 + noise(random));
    }
  }
  return im;
}

// The top-left rows × cols part of an image.
ByteImage corner(const ByteImage& im, Eigen::Index rows, Eigen::Index cols) {
  return {im.red.topLeftCorner(rows, cols), im.green.topLeftCorner(rows, cols), im.blue.topLeftCorner(rows, cols)};
}

CoefficientTable fit(const ByteImage& ref, const ByteImage& obj) { return tint::fitCoefficients(ref, obj); }

void paintMask(ByteImage& im, int y, int x) {
  im.red(y, x) = 0;
  im.green(y, x) = 255;
  im.blue(y, x) = 0;
}

bool sameBits(const CoefficientTable& a, const CoefficientTable& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// The fit written out step by step as it is defined: six planes of doubles
// scaled in place, the design matrix (padded with zero rows to ten), the
// factorization's own copy, the thin Q as the Householder sequence times the
// identity, three separate right-hand sides.
CoefficientTable referenceFit(const ByteImage& refBytes, const ByteImage& objBytes) {
  Plane refR = refBytes.red.cast<double>(), refG = refBytes.green.cast<double>(), refB = refBytes.blue.cast<double>();
  Plane objR = objBytes.red.cast<double>(), objG = objBytes.green.cast<double>(), objB = objBytes.blue.cast<double>();
  const double s = 1.0 / 255.0;
  for (Plane* p : {&refR, &refG, &refB, &objR, &objG, &objB}) *p *= s;
  const Eigen::Index H = refR.rows(), W = refR.cols(), N = std::max<Eigen::Index>(H * W, 10);
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(N, 10);
  Eigen::VectorXd bR = Eigen::VectorXd::Zero(N), bG = bR, bB = bR;
  for (Eigen::Index y = 0; y < H; ++y) {
    for (Eigen::Index x = 0; x < W; ++x) {
      const Eigen::Index i = y * W + x;
      const double r = objR(y, x), g = objG(y, x), b = objB(y, x);
      const bool masked =
          (r == 0.0 && g == 1.0 && b == 0.0) || (refR(y, x) == 0.0 && refG(y, x) == 1.0 && refB(y, x) == 0.0);
      if (masked) {
        A.row(i).setZero();
      } else {
        A.row(i) << r, r * r, (r * r) * r, g, g * g, (g * g) * g, b, b * b, (b * b) * b, 1.0;
      }
      bR(i) = refR(y, x);
      bG(i) = refG(y, x);
      bB(i) = refB(y, x);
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
  const ByteImage im = scene(40, 30, 1);
  expectModel(fit(im, im), tint::identityModel(), 1e-9);
}

TEST(FitCoefficients, SwappedRedAndBlueAreUndone) {
  const ByteImage ref = scene(40, 30, 2);
  const ByteImage obj{ref.blue, ref.green, ref.red};
  CoefficientTable swap{};
  swap[tint::coefficientIndex(tint::kB, 0)] = 1.0;  // red output from the object's blue
  swap[tint::coefficientIndex(tint::kG, 1)] = 1.0;
  swap[tint::coefficientIndex(tint::kR, 2)] = 1.0;
  expectModel(fit(ref, obj), swap, 1e-9);
}

// The program's route gives the step-by-step result to the bit, masked
// pixels included. The largest image is split over threads on a machine with
// more than one core (four pieces' worth of samples), and the pieces begin in
// the middle of a row.
TEST(FitCoefficients, MatchesTheStepByStepFitBitForBit) {
  for (const auto& [width, height] :
       {std::pair{40, 30}, std::pair{7, 3}, std::pair{1, 64}, std::pair{3, 5}, std::pair{1000, 601}}) {
    ByteImage ref = scene(width, height, 3);
    ByteImage obj = scene(width, height, 4);
    paintMask(obj, 0, 0);
    paintMask(ref, height - 1, 0);
    paintMask(obj, height / 2, width - 1);  // in the second piece when split
    paintMask(ref, height / 2, width / 2);  // where the second of two pieces begins
    EXPECT_TRUE(sameBits(fit(ref, obj), referenceFit(ref, obj))) << width << "x" << height;
  }
}

TEST(FitCoefficients, AgreesWithAnIndependentLeastSquaresSolution) {
  const ByteImage ref = scene(50, 40, 5);
  ByteImage obj = ref;
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::round(255.0 * std::clamp(v, 0.0, 1.0))); };
  for (Eigen::Index i = 0; i < obj.red.size(); ++i) {  // a non-linear tint with cross-talk
    const double r = ref.red.data()[i] / 255.0, g = ref.green.data()[i] / 255.0, b = ref.blue.data()[i] / 255.0;
    obj.red.data()[i] = byte(0.8 * std::pow(r, 1.3) + 0.1 + 0.05 * g);
    obj.green.data()[i] = byte(0.9 * std::sqrt(g) + 0.04 * b);
    obj.blue.data()[i] = byte(0.7 * b + 0.2 * b * b + 0.05 * r);
  }
  const CoefficientTable got = fit(ref, obj);

  const Eigen::Index n = ref.red.size();
  Eigen::MatrixXd A(n, 10);
  Eigen::MatrixXd B(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double r = obj.red.data()[i] / 255.0, g = obj.green.data()[i] / 255.0, b = obj.blue.data()[i] / 255.0;
    A.row(i) << r, r * r, r * r * r, g, g * g, g * g * g, b, b * b, b * b * b, 1.0;
    B.row(i) << ref.red.data()[i] / 255.0, ref.green.data()[i] / 255.0, ref.blue.data()[i] / 255.0;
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
  const ByteImage ref = scene(40, 30, 6);
  const ByteImage obj = scene(40, 30, 7);
  ByteImage refA = ref, refB = ref, objA = obj, objB = obj;
  for (int y = 5; y < 15; ++y) {
    for (int x = 10; x < 20; ++x) {
      paintMask(objA, y, x);  // masked in the object image ...
      paintMask(objB, y, x);
      refA.red(y, x) = 255;  // ... whatever the reference holds there
      refB.red(y, x) = 0;
      refB.blue(y, x) = 17;
    }
  }
  for (int x = 0; x < 40; ++x) {
    paintMask(refA, 29, x);  // masked in the reference image ...
    paintMask(refB, 29, x);
    objA.green(29, x) = 3;  // ... whatever the object holds there
    objB.green(29, x) = 250;
  }
  const CoefficientTable a = fit(refA, objA);
  EXPECT_TRUE(sameBits(a, fit(refB, objB)));

  // And to rounding it is the fit over the other pixels alone: drop the
  // masked bottom row and the masked block's rows' worth of difference.
  expectModel(a, fit(corner(refA, 29, 40), corner(objA, 29, 40)), 1e-9);
}

TEST(FitCoefficients, ColoursNextToTheMaskColourTakePart) {
  const ByteImage ref = scene(30, 20, 8);
  const ByteImage obj = scene(30, 20, 9);
  const std::uint8_t near[][3] = {{0, 254, 0}, {1, 255, 0}, {0, 255, 1}};
  for (const auto& c : near) {
    ByteImage refNear = ref, objNear = obj, objMasked = obj;
    for (int x = 0; x < 30; ++x) {
      objNear.red(3, x) = c[0];
      objNear.green(3, x) = c[1];
      objNear.blue(3, x) = c[2];
      paintMask(objMasked, 3, x);
      refNear.red(3, x) = 255;  // a pull the fit must feel
    }
    EXPECT_FALSE(sameBits(fit(refNear, objNear), fit(refNear, objMasked)))
        << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
  }
}

TEST(FitCoefficients, ALargerObjectContributesOnlyItsTopLeftPart) {
  const ByteImage ref = scene(20, 15, 10);
  ByteImage big = scene(26, 19, 11);
  const CoefficientTable before = fit(ref, big);
  big.red.rightCols(6).setConstant(3);
  big.green.bottomRows(4).setConstant(200);
  big.blue.bottomRightCorner(4, 6).setConstant(99);
  EXPECT_TRUE(sameBits(fit(ref, big), before));
  EXPECT_TRUE(sameBits(fit(ref, corner(big, 15, 20)), before));
}

// A scene the pixels cannot determine is refused with a sentence saying
// why, never returned as coefficients (it used to give 1e40, inf or nan).
TEST(FitCoefficients, ScenesThatCannotDetermineTheModelAreRefused) {
  const auto flat = [](int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    ByteImage im{BytePlane(height, width), BytePlane(height, width), BytePlane(height, width)};
    im.red.setConstant(r), im.green.setConstant(g), im.blue.setConstant(b);
    return im;
  };
  const ByteImage ref = scene(12, 8, 14);

  ByteImage maskedRef = ref, maskedObj = scene(12, 8, 15);  // every row masked in one of the two
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) paintMask(y % 2 == 0 ? maskedObj : maskedRef, y, x);
  }
  ByteImage twoGreys = flat(12, 8, 100, 100, 100);
  for (int y = 0; y < 8; ++y) {
    for (int x = (y % 2); x < 12; x += 2) twoGreys.red(y, x) = twoGreys.green(y, x) = twoGreys.blue(y, x) = 160;
  }
  ByteImage threeReds = scene(12, 8, 16);
  for (int i = 0; i < threeReds.red.size(); ++i) threeReds.red.data()[i] = static_cast<std::uint8_t>(50 * (i % 3));
  ByteImage greyRamp = flat(16, 16, 0, 0, 0);  // every level, but red, green and blue always equal
  for (int i = 0; i < greyRamp.red.size(); ++i) {
    greyRamp.red.data()[i] = greyRamp.green.data()[i] = greyRamp.blue.data()[i] = static_cast<std::uint8_t>(i);
  }
  const ByteImage empty{BytePlane(0, 0), BytePlane(0, 0), BytePlane(0, 0)};

  struct Case {
    const char* name;
    ByteImage reference, object;
    const char* says;
  };
  const Case cases[] = {
      {"every pixel masked in one image or the other", maskedRef, maskedObj, "no pixel is left to fit"},
      {"an empty image", empty, empty, "no pixel is left to fit"},
      {"one grey", flat(12, 8, 90, 90, 90), flat(12, 8, 128, 128, 128), "red channel takes only 1 level "},
      {"two greys", twoGreys, twoGreys, "red channel takes only 2 distinct levels among the 96 pixels used"},
      {"three levels of red", ref, threeReds, "red channel takes only 3 distinct levels"},
      {"channels that vary together", flat(16, 16, 7, 7, 7), greyRamp, "numerically singular"},
      {"nine pixels for ten coefficients", scene(3, 3, 16), scene(3, 3, 17), "numerically singular"},
  };
  for (const Case& c : cases) {
    try {
      fit(c.reference, c.object);
      ADD_FAILURE() << c.name << ": fitted";
    } catch (const tint::Refused& refused) {
      EXPECT_EQ(refused.reason(), tint::Refusal::CannotFit) << c.name;
      const std::string what = refused.what();
      EXPECT_EQ(what.rfind("cannot fit the model: ", 0), 0u) << c.name << ": " << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
    }
  }
}

// Just enough to go on is fitted: four levels in a channel, and ten pixels
// for ten coefficients, give finite coefficients with the step-by-step bits.
TEST(FitCoefficients, FourLevelsAndTenPixelsAreEnough) {
  ByteImage ref = scene(12, 8, 19);
  ByteImage fourReds = scene(12, 8, 20);
  for (int i = 0; i < fourReds.red.size(); ++i) fourReds.red.data()[i] = static_cast<std::uint8_t>(60 * (i % 4));
  ByteImage tenRef = scene(5, 2, 21), tenObj = scene(5, 2, 22);
  for (const auto& [r, o] : {std::pair{&ref, &fourReds}, std::pair{&tenRef, &tenObj}}) {
    const CoefficientTable t = fit(*r, *o);
    for (double v : t) EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_TRUE(sameBits(t, referenceFit(*r, *o)));
  }
}

// ---- 16-bit samples -------------------------------------------------------------

// A scene of 16-bit samples over the whole range, and the same non-linear
// tint with cross-talk as above.
tint::WordImage wordScene(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-3000, 3000);
  tint::WordImage im{tint::WordPlane(height, width), tint::WordPlane(height, width), tint::WordPlane(height, width)};
  auto word = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      im.red(y, x) = word(65535 * x / std::max(width - 1, 1) + noise(random));
      im.green(y, x) = word(65535 * y / std::max(height - 1, 1) + noise(random));
      im.blue(y, x) = word((x * 9473 + y * 23291) % 65536 + noise(random));
    }
  }
  return im;
}

tint::WordImage tinted(const tint::WordImage& ref) {
  tint::WordImage obj = ref;
  auto word = [](double v) { return static_cast<std::uint16_t>(std::round(65535.0 * std::clamp(v, 0.0, 1.0))); };
  for (Eigen::Index i = 0; i < obj.red.size(); ++i) {
    const double r = ref.red.data()[i] / 65535.0, g = ref.green.data()[i] / 65535.0, b = ref.blue.data()[i] / 65535.0;
    obj.red.data()[i] = word(0.8 * std::pow(r, 1.3) + 0.1 + 0.05 * g);
    obj.green.data()[i] = word(0.9 * std::sqrt(g) + 0.04 * b);
    obj.blue.data()[i] = word(0.7 * b + 0.2 * b * b + 0.05 * r);
  }
  return obj;
}

// The least-squares solution by Eigen's SVD of the design written out with
// each image scaled by its own largest sample, masked rows left out.
template <class Ref, class Obj>
Eigen::MatrixXd svdSolution(const tint::ImageOf<Ref>& ref, const tint::ImageOf<Obj>& obj, double refMost,
                            double objMost) {
  std::vector<Eigen::Index> kept;
  for (Eigen::Index i = 0; i < ref.red.size(); ++i) {
    const bool masked = (obj.red.data()[i] == 0 && obj.green.data()[i] == objMost && obj.blue.data()[i] == 0) ||
                        (ref.red.data()[i] == 0 && ref.green.data()[i] == refMost && ref.blue.data()[i] == 0);
    if (!masked) kept.push_back(i);
  }
  Eigen::MatrixXd A(static_cast<Eigen::Index>(kept.size()), 10);
  Eigen::MatrixXd B(static_cast<Eigen::Index>(kept.size()), 3);
  for (Eigen::Index k = 0; k < A.rows(); ++k) {
    const Eigen::Index i = kept[static_cast<std::size_t>(k)];
    const double r = obj.red.data()[i] / objMost, g = obj.green.data()[i] / objMost, b = obj.blue.data()[i] / objMost;
    A.row(k) << r, r * r, r * r * r, g, g * g, g * g * g, b, b * b, b * b * b, 1.0;
    B.row(k) << ref.red.data()[i] / refMost, ref.green.data()[i] / refMost, ref.blue.data()[i] / refMost;
  }
  return A.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(B);
}

void expectSolution(const CoefficientTable& got, const Eigen::MatrixXd& X) {
  for (int ch = 0; ch < 3; ++ch) {
    for (int t = 0; t < 10; ++t) {
      EXPECT_NEAR(got[tint::coefficientIndex(t, ch)], X(t, ch), 1e-7 * (1.0 + std::abs(X(t, ch))))
          << "term " << t << " channel " << ch;
    }
  }
}

TEST(FitCoefficients16, AgreesWithAnIndependentLeastSquaresSolutionMaskedAtSixteenBits) {
  const tint::WordImage ref = wordScene(50, 40, 21);
  tint::WordImage obj = tinted(ref);
  for (int x = 0; x < 50; ++x) {  // (0, 65535, 0) is the mask; (0, 255, 0) is a colour like any other
    obj.red(7, x) = 0, obj.green(7, x) = 65535, obj.blue(7, x) = 0;
    obj.red(8, x) = 0, obj.green(8, x) = 255, obj.blue(8, x) = 0;
  }
  expectSolution(tint::fitCoefficients(ref, obj), svdSolution(ref, obj, 65535.0, 65535.0));
}

TEST(FitCoefficients16, ImagesOfDifferentDepthsAreEachScaledByTheirOwn) {
  const tint::WordImage ref16 = wordScene(40, 30, 22);
  const tint::WordImage obj16 = tinted(ref16);
  const auto bytes = [](const tint::WordImage& im) {
    const auto b = [](const tint::WordPlane& p) {
      return tint::BytePlane(p.unaryExpr([](std::uint16_t v) { return static_cast<std::uint8_t>(v / 257); }));
    };
    return ByteImage{b(im.red), b(im.green), b(im.blue)};
  };
  const ByteImage ref8 = bytes(ref16), obj8 = bytes(obj16);
  expectSolution(tint::fitCoefficients(ref8, obj16), svdSolution(ref8, obj16, 255.0, 65535.0));
  expectSolution(tint::fitCoefficients(ref16, obj8), svdSolution(ref16, obj8, 65535.0, 255.0));
  // Samples v·257 are the same points as v: a fit of them is the fit of the bytes, to rounding.
  const auto widen = [](const ByteImage& im) {
    const auto w = [](const BytePlane& p) {
      return tint::WordPlane(p.unaryExpr([](std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); }));
    };
    return tint::WordImage{w(im.red), w(im.green), w(im.blue)};
  };
  expectModel(tint::fitCoefficients(widen(ref8), widen(obj8)), fit(ref8, obj8), 1e-9);
}

}  // namespace
