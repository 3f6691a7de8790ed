#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "image/sample.h"
#include "pictures.h"
#include "support.h"

namespace {

using testing_support::Image;
using tint::CoefficientTable;
using tint::Plane;

// The model written out term by term, in the order and grouping it is defined
// with, as the yardstick for the correction.
void referenceCorrection(Image& im, const CoefficientTable& c) {
  for (Eigen::Index i = 0; i < im.r.rows(); ++i) {
    for (Eigen::Index j = 0; j < im.r.cols(); ++j) {
      const double r = im.r(i, j) / 255.0, g = im.g(i, j) / 255.0, b = im.b(i, j) / 255.0;
      double s[3];
      for (std::size_t ch = 0; ch < 3; ++ch) {
        s[ch] = c[0 + ch] * r + c[3 + ch] * r * r + c[6 + ch] * r * r * r + c[9 + ch] * g + c[12 + ch] * g * g +
                c[15 + ch] * g * g * g + c[18 + ch] * b + c[21 + ch] * b * b + c[24 + ch] * b * b * b + c[27 + ch];
      }
      im.r(i, j) = s[0] * 255.0;
      im.g(i, j) = s[1] * 255.0;
      im.b(i, j) = s[2] * 255.0;
    }
  }
}

Image everyByteValue() {
  Image im{Plane(3, 256), Plane(3, 256), Plane(3, 256)};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 256; ++x) {
      im.r(y, x) = (x + 85 * y) % 256;
      im.g(y, x) = 255 - x;
      im.b(y, x) = (7 * x + y) % 256;
    }
  }
  return im;
}

bool bitwiseEqual(const Plane& a, const Plane& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) == 0;
}

TEST(CorrectPixel, IdentityLeavesEverySampleExactly) {
  const CoefficientTable t = tint::identityModel();
  Image im = everyByteValue();
  const Image before = im;
  correctPlanes(im, t);
  EXPECT_EQ(im.r, before.r);
  EXPECT_EQ(im.g, before.g);
  EXPECT_EQ(im.b, before.b);
}

TEST(CorrectPixel, ConstantsAloneGiveOneFlatColourUnclamped) {
  CoefficientTable t{};
  t[tint::coefficientIndex(tint::kConstant, 0)] = 0.5;
  t[tint::coefficientIndex(tint::kConstant, 1)] = 2.0;  // far above 255 after scaling: not clamped here
  t[tint::coefficientIndex(tint::kConstant, 2)] = -0.25;
  Image im = everyByteValue();
  correctPlanes(im, t);
  EXPECT_TRUE((im.r.array() == 0.5 * 255.0).all());
  EXPECT_TRUE((im.g.array() == 510.0).all());
  EXPECT_TRUE((im.b.array() == -0.25 * 255.0).all());
}

TEST(CorrectPixel, EveryOutputSeesThePixelAsItWasRead) {
  // Red output from the green input, green from blue, blue from red: a
  // channel overwritten too early would feed the next one.
  CoefficientTable t{};
  t[tint::coefficientIndex(tint::kG, 0)] = 1.0;
  t[tint::coefficientIndex(tint::kB, 1)] = 1.0;
  t[tint::coefficientIndex(tint::kR, 2)] = 1.0;
  Image im = everyByteValue();
  const Image before = im;
  correctPlanes(im, t);
  EXPECT_EQ(im.r, before.g);
  EXPECT_EQ(im.g, before.b);
  EXPECT_EQ(im.b, before.r);
}

TEST(CorrectPixel, MatchesTheTermByTermModelBitForBit) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> coefficient(-3.0, 3.0);
  for (int trial = 0; trial < 20; ++trial) {
    CoefficientTable t;
    for (double& v : t) v = coefficient(random);
    Image im = everyByteValue();
    if (trial % 2 == 1) {  // samples that are not whole bytes take the same formula
      std::uniform_real_distribution<double> any(-50.0, 300.0);
      for (Eigen::Index i = 0; i < im.r.size(); i += 3) im.g.data()[i] = any(random);
      const double specials[] = {-0.0, 256.0, -1.0, 1e300, 254.5, 0.5};
      for (std::size_t k = 0; k < std::size(specials); ++k) im.b.data()[7 * k + 1] = specials[k];
    }
    Image want = im;
    correctPlanes(im, t);
    referenceCorrection(want, t);
    EXPECT_TRUE(bitwiseEqual(im.r, want.r)) << trial;
    EXPECT_TRUE(bitwiseEqual(im.g, want.g)) << trial;
    EXPECT_TRUE(bitwiseEqual(im.b, want.b)) << trial;
  }
}

TEST(CorrectPixel, ANegativeZeroSampleKeepsTheSignItsTermsGive) {
  // With these signs every red term of a -0 sample is -0, and -0 coefficients
  // keep the sum at -0 to the end; a sample taken as +0 would give +0.
  CoefficientTable t;
  t.fill(-0.0);
  t[tint::coefficientIndex(tint::kR, 0)] = 1.0;
  t[tint::coefficientIndex(tint::kR2, 0)] = -1.0;
  t[tint::coefficientIndex(tint::kR3, 0)] = 1.0;
  Image im{Plane::Constant(1, 2, -0.0), Plane::Constant(1, 2, 5.0), Plane::Constant(1, 2, 7.0)};
  im.r(0, 1) = 0.0;
  Image want = im;
  correctPlanes(im, t);
  referenceCorrection(want, t);
  EXPECT_TRUE(std::signbit(want.r(0, 0)));
  EXPECT_TRUE(bitwiseEqual(im.r, want.r));
  EXPECT_FALSE(std::signbit(im.r(0, 1)));
}

// A colour table's entry is the correction's output before rounding, on the
// 0..1 scale: where the model's value lies inside 0..1, the very bits the
// correction computes, divided by its scale; outside, the limit the
// correction's rounding takes it to; either way the same byte and the same
// 16-bit sample once scaled and rounded.
TEST(CorrectUnitCube, IsTheCorrectionBeforeRoundingLimitedTo0To1) {
  for (const auto& [name, table] : testing_support::cornerTables()) {
    SCOPED_TRACE(name);
    int mismatches = 0;
    for (int r = 0; r < 256; r += 5) {
      for (int g = 0; g < 256; g += 3) {
        for (int b = 0; b < 256; b += 5) {
          double unit[3], bytes[3], words[3];
          tint::correctUnitCube(table, r / 255.0, g / 255.0, b / 255.0, unit);
          tint::correctPixel(table, r, g, b, bytes);
          tint::correctPixelScaled(table, 255.0, 65535.0, r, g, b, words);
          for (int ch = 0; ch < 3; ++ch) {
            const double v = bytes[ch] / 255.0;
            const bool inside = v >= 0.0 && v <= 1.0;
            const bool same = unit[ch] >= 0.0 && unit[ch] <= 1.0 && !std::signbit(unit[ch]) &&
                              (!inside || unit[ch] * 255.0 == bytes[ch]) &&
                              tint::sampleToByte(unit[ch] * 255.0) == tint::sampleToByte(bytes[ch]) &&
                              tint::sampleToWord(unit[ch] * 65535.0) == tint::sampleToWord(words[ch]);
            if (!same && ++mismatches <= 3) {
              ADD_FAILURE() << "colour " << r << "," << g << "," << b << " channel " << ch << ": " << unit[ch]
                            << " for the correction's " << bytes[ch];
            }
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(CorrectUnitCube, LimitsEachChannelOnItsOwn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double constant, want;
  } cases[] = {
      {"inside", 0.25, 0.25}, {"one", 1.0, 1.0},         {"above", 1.5, 1.0},           {"infinity", inf, 1.0},
      {"below", -0.5, 0.0},   {"minus_zero", -0.0, 0.0}, {"minus_infinity", -inf, 0.0}, {"not_a_number", nan, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoefficientTable t{};
    t.fill(-0.0);  // every term -0, so the sum is the constant itself
    t[tint::coefficientIndex(tint::kConstant, 1)] = c.constant;
    t[tint::coefficientIndex(tint::kR, 0)] = 1.0;  // red passes its input through
    t[tint::coefficientIndex(tint::kConstant, 2)] = 0.75;
    double out[3];
    tint::correctUnitCube(t, 0.5, 0.0, 0.0, out);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], c.want);
    EXPECT_FALSE(std::signbit(out[1]));
    EXPECT_EQ(out[2], 0.75);
  }
}

TEST(IdentityModel, EachOutputChannelIsItsOwnInput) {
  const CoefficientTable t = tint::identityModel();
  for (int ch = 0; ch < 3; ++ch) {
    for (int term = 0; term < tint::kTermCount; ++term) {
      EXPECT_EQ(t[tint::coefficientIndex(term, ch)], term == 3 * ch ? 1.0 : 0.0) << ch << " " << term;
    }
  }
}

}  // namespace
