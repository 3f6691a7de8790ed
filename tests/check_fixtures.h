// What the tests of tintcheck's parts share: the built-in sRGB space and the
// differences the comparison keeps for a pair of colours, pairs of 8-bit
// images given pixel by pixel, a random pair of many colours, a model near
// the identity, and pictures at either depth for the comparison.
#pragma once

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "check/colour.h"
#include "check/compare.h"
#include "check/errormap.h"
#include "check/statistics.h"
#include "encoders.h"
#include "image/image.h"
#include "image/sample.h"
#include "model/model.h"
#include "pictures.h"

namespace testing_support {

inline const tint::ColourSpace& colours() {
  static const tint::ColourSpace converter;
  return converter;
}

inline tint::Lab labOf(Rgb c) { return colours().convert(c.r, c.g, c.b); }

// The ΔE 2000 the comparison keeps for a pair of pixels: deltaE2000, or the
// library's value where that lies near a step of the map's ramp.
inline double dE2000(Rgb a, Rgb b) {
  const tint::Lab first = labOf(a), second = labOf(b);
  const double d = tint::deltaE2000(first, second);
  return tint::nearRampStep(d) ? cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0) : d;
}
inline double dE76(Rgb a, Rgb b) { return tint::deltaE1976(labOf(a), labOf(b)); }

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGreen{0, 255, 0}, kGrey{128, 128, 128};
constexpr Rgb kOrange{200, 100, 50};

struct Pair {
  tint::ByteImage reference;
  tint::ByteImage object;
};

inline Pair pairOf(int width, int height, const std::vector<Rgb>& ref, int objWidth, int objHeight,
                   const std::vector<Rgb>& obj) {
  return {planesOf<std::uint8_t>(width, height, ref), planesOf<std::uint8_t>(objWidth, objHeight, obj)};
}

inline tint::Comparison compare(const Pair& p, const tint::CoefficientTable& model) {
  return tint::compareImages(p.reference, p.object, model, colours());
}

inline tint::Figures figuresOf(const Pair& p, const tint::CoefficientTable& model) {
  return tint::summarize(compare(p, model));
}

// Each output channel the constant `level` (on the 0..1 scale).
inline tint::CoefficientTable constantModel(double level) {
  tint::CoefficientTable t{};
  for (int ch = 0; ch < tint::kChannelCount; ++ch) t[tint::coefficientIndex(tint::kConstant, ch)] = level;
  return t;
}

// A model with every kind of term near the identity.
inline tint::CoefficientTable someModel() {
  tint::CoefficientTable model{};
  for (std::size_t k = 0; k < model.size(); ++k) model[k] = 0.3 * std::sin(1.7 * static_cast<double>(k));
  for (int ch = 0; ch < 3; ++ch) model[tint::coefficientIndex(tint::linearTerm(ch), ch)] += 1.0;
  return model;
}

// A pair of many colours: half the pixels from a small palette, so colours
// and pairs repeat (and neighbours are often alike); the rest anything, so
// the table of colours is large; a few masked in either image. And a model
// with every kind of term near the identity.
struct RandomPair {
  int width = 512, height = 300;  // three runs of rows, shared out over the cores
  std::vector<Rgb> ref, obj;
  tint::CoefficientTable model = someModel();

  RandomPair() {
    std::mt19937 random(3);
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    for (int i = 0; i < width * height; ++i) {
      const bool palette = random() % 2 == 0;
      const Rgb r = palette ? Rgb{static_cast<std::uint8_t>(random() % 4 * 60), 100, 30} : Rgb{byte(), byte(), byte()};
      Rgb o = palette ? Rgb{static_cast<std::uint8_t>(r.r / 2), 110, 40} : Rgb{byte(), byte(), byte()};
      if (random() % 50 == 0) o = kGreen;
      ref.push_back(random() % 60 == 0 ? kGreen : r);
      obj.push_back(o);
    }
  }
  Pair pair() const { return pairOf(width, height, ref, width, height, obj); }
  tint::Comparison comparison() const { return compare(pair(), model); }
  bool masked(std::size_t i) const {
    return tint::isMaskColour(ref[i].r, ref[i].g, ref[i].b) || tint::isMaskColour(obj[i].r, obj[i].g, obj[i].b);
  }
  Rgb corrected(std::size_t i) const {
    double out[3];
    tint::correctPixel(model, obj[i].r, obj[i].g, obj[i].b, out);
    return {tint::sampleToByte(out[0]), tint::sampleToByte(out[1]), tint::sampleToByte(out[2])};
  }
};

// A picture for the comparison at `depth` (3 channels, or 4 with alpha):
// half its pixels from a small palette, so that pairs and neighbours repeat;
// the rest anything; one in 40 the mask colour of its depth. An 8-bit
// picture is the 16-bit one of the same seed with each sample's high byte.
inline Samples widePicture(int width, int height, int depth, unsigned seed, int channels = 3) {
  std::mt19937 random(seed);
  Samples s{width, height, channels, depth, {}};
  for (int i = 0; i < width * height; ++i) {
    std::uint16_t c[4] = {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                          static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
    if (random() % 2 == 0) {
      c[0] = static_cast<std::uint16_t>(random() % 4 * 16000);
      c[1] = 26000;
      c[2] = 7000;
    }
    if (random() % 40 == 0) c[0] = c[2] = 0, c[1] = 65535;
    for (int ch = 0; ch < channels; ++ch) {
      s.values.push_back(depth == 16 ? c[ch] : static_cast<std::uint16_t>(c[ch] >> 8));
    }
  }
  return s;
}

}  // namespace testing_support
