// Samples as files store them (image/sample.h): values rounded to bytes
// and 16-bit samples by one rule, one at a time and many at a time, and
// 16-bit samples taken down to bytes.
#include "image/sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(SampleToByte, RoundsHalvesAwayFromZeroAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int want;
  } cases[] = {{-0.5, 0},
               {0.0, 0},
               {0.49, 0},
               {0.5, 1},
               {2.5, 3},
               {127.5, 128},
               {254.49, 254},
               {254.5, 255},
               {255.0, 255},
               {300.0, 255},
               {1e12, 255},
               {nan, 0},
               {inf, 255},
               {-inf, 0},
               {-1e300, 0},
               {-0.0, 0},
               {0.49999999999999994, 0}};
  for (const auto& c : cases) EXPECT_EQ(tint::sampleToByte(c.v), c.want) << c.v;
}

// Rounding to nearest with halves away from zero, as the C standard defines
// round(); MinGW-w64's round() adds a half and floors, which takes
// 0.49999999999999994 to 1, so the reference here is computed exactly.
double roundHalfAway(double v) {
  const double whole = std::trunc(v);
  return std::fabs(v - whole) >= 0.5 ? whole + std::copysign(1.0, v) : whole;
}

TEST(SampleToByte, AgreesWithRoundThenClampNearEveryHalf) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = -3; k <= 259; ++k) {
    double v = k + 0.5;
    for (int step = 0; step < 3; ++step) v = std::nextafter(v, -inf);
    for (int step = 0; step < 7; ++step, v = std::nextafter(v, inf)) {
      const double rounded = roundHalfAway(v);
      const int want = rounded >= 255.0 ? 255 : (rounded > 0.0 ? static_cast<int>(rounded) : 0);
      ASSERT_EQ(tint::sampleToByte(v), want) << v;
    }
  }
}

// Samples are converted many at a time: every sample must come out as
// sampleToByte makes it, at every position of a run and in the tail,
// whatever the value.
TEST(SamplesToBytes, GivesSampleToByteOfEverySample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {nan,
                                -nan,
                                inf,
                                -inf,
                                -0.0,
                                0.0,
                                -0.5,
                                0.5,
                                1e300,
                                -1e300,
                                255.0,
                                255.5,
                                256.0,
                                2147483648.0,
                                -2147483649.0,
                                0.49999999999999994,
                                254.49999999999997,
                                std::numeric_limits<double>::denorm_min()};
  for (int k = -3; k <= 259; ++k) {  // each half and its neighbours
    const double half = k + 0.5;
    values.insert(values.end(), {std::nextafter(half, -inf), half, std::nextafter(half, inf), double(k)});
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> anywhere(-300.0, 600.0);
  while (values.size() % 3 != 0 || values.size() < 3000) values.push_back(anywhere(random));

  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                  std::size_t{33}, values.size()}) {
    for (std::size_t shift = 0; shift < 16; shift += 5) {  // each value at several positions of a run
      std::vector<double> samples(count);
      for (std::size_t i = 0; i < count; ++i) samples[i] = values[(i + shift) % values.size()];
      std::vector<std::uint8_t> out(count + 1, 0xAB);
      tint::samplesToBytes(samples.data(), out.data(), count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], tint::sampleToByte(samples[i])) << samples[i];
      EXPECT_EQ(out.back(), 0xAB) << "wrote past the end, count " << count;
    }
  }
}

TEST(SampleToWord, RoundsHalvesAwayFromZeroAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int want;
  } cases[] = {
      {-0.5, 0},     {0.49, 0}, {0.5, 1},     {2.5, 3},  {65534.49, 65534}, {65534.5, 65535},         {65535.0, 65535},
      {1e12, 65535}, {nan, 0},  {inf, 65535}, {-inf, 0}, {-0.0, 0},         {0.49999999999999994, 0}, {32767.5, 32768}};
  for (const auto& c : cases) EXPECT_EQ(tint::sampleToWord(c.v), c.want) << c.v;
  std::vector<double> values;
  for (int k = -2; k < 65538; k += 97) values.insert(values.end(), {k + 0.5, std::nextafter(k + 0.5, -inf), k + 0.25});
  std::vector<std::uint16_t> words(values.size());
  tint::samplesToWords(values.data(), words.data(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double r = roundHalfAway(values[i]);
    ASSERT_EQ(words[i], r <= 0 ? 0 : (r >= 65535 ? 65535 : static_cast<int>(r))) << values[i];
  }
}

TEST(WordToByte, IsTheNearestByteOfEverySixteenBitSample) {
  for (int v = 0; v < 65536; ++v) {
    ASSERT_EQ(tint::wordToByte(static_cast<std::uint16_t>(v)), static_cast<int>(std::lround(v / 257.0))) << v;
  }
}

}  // namespace
