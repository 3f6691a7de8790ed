#include "check/colourshaper.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace tint {

namespace {

// The library's own constants: the largest XYZ its encoding holds (XYZ is
// carried between stages divided by it) and the D50 white CIELAB is
// relative to.
constexpr double kMostXyz = 1.0 + 32767.0 / 32768.0;
constexpr double kWhiteX = 0.9642, kWhiteY = 1.0, kWhiteZ = 0.8249;

// CIELAB's f(t): the cube root above (24/116)³, a line below it. The
// library takes the root as pow(t, 1/3) (cbrt rounds differently); here it
// is the given one's.
template <class CubeRoot>
double cieF(double t, CubeRoot cubeRoot) {
  constexpr double kLimit = (24.0 / 116.0) * (24.0 / 116.0) * (24.0 / 116.0);
  if (t <= kLimit) return (841.0 / 108.0) * t + (16.0 / 116.0);
  return cubeRoot(t);
}

double libraryCubeRoot(double t) { return std::pow(t, 1.0 / 3.0); }

// The cube root of t for (24/116)³ < t ≤ 8, within 6.4e-15 of it
// (relative; the largest error at 6.6e8 values spread evenly over every
// binade of that range), in about a quarter of pow's time: an estimate
// within 3.2 % from the exponent's bits divided by 3, then two steps of
// Halley's iteration, each of which cubes the error. Not-a-number beyond 8,
// where that was not measured.
double nearCubeRoot(double t) {
  if (!(t <= 8.0)) return std::numeric_limits<double>::quiet_NaN();
  std::uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  bits = bits / 3 + 0x2A9F7893782DA1CEull;
  double y;
  std::memcpy(&y, &bits, sizeof y);
  for (int step = 0; step < 2; ++step) {
    const double y3 = y * y * y;
    y = y * (y3 + 2 * t) / (2 * y3 + t);
  }
  return y;
}

}  // namespace

std::unique_ptr<ShaperConversion> ShaperConversion::of(cmsHPROFILE rgb) {
  if (rgb == nullptr) return nullptr;
  const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(rgb);
  if (deviceClass != cmsSigInputClass && deviceClass != cmsSigDisplayClass && deviceClass != cmsSigOutputClass &&
      deviceClass != cmsSigColorSpaceClass) {
    return nullptr;
  }
  if (cmsGetColorSpace(rgb) != cmsSigRgbData || cmsGetPCS(rgb) != cmsSigXYZData) return nullptr;
  for (const cmsTagSignature table : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigDToB0Tag, cmsSigDToB1Tag}) {
    if (cmsIsTag(rgb, table)) return nullptr;
  }
  const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  const cmsCIEXYZ* colorants[3];
  const cmsToneCurve* curves[3];
  for (int c = 0; c < 3; ++c) {
    colorants[c] = static_cast<const cmsCIEXYZ*>(cmsReadTag(rgb, colorantTags[c]));
    curves[c] = static_cast<const cmsToneCurve*>(cmsReadTag(rgb, curveTags[c]));
    if (colorants[c] == nullptr || curves[c] == nullptr) return nullptr;
  }

  std::unique_ptr<ShaperConversion> conversion(new ShaperConversion);
  conversion->tables_.reserve(6);
  constexpr double kToEncoding = 1.0 / kMostXyz;
  for (int c = 0; c < 3; ++c) {
    conversion->matrix_[c] = colorants[c]->X * kToEncoding;
    conversion->matrix_[3 + c] = colorants[c]->Y * kToEncoding;
    conversion->matrix_[6 + c] = colorants[c]->Z * kToEncoding;
  }
  // A sample becomes the float v / 255 or v / 65535 (divided as floats),
  // which goes through the channel's curve: the curve's value at every
  // level, once per distinct curve (profiles mostly share one).
  for (int c = 0; c < 3; ++c) {
    int same = 0;
    while (same < c && curves[same] != curves[c]) ++same;
    if (same < c) {
      conversion->bytes_[c] = conversion->bytes_[same];
      conversion->words_[c] = conversion->words_[same];
      continue;
    }
    std::vector<float> bytes(256), words(65536);
    for (std::size_t v = 0; v < bytes.size(); ++v) {
      float level = static_cast<float>(v);
      level /= 255.0F;
      bytes[v] = cmsEvalToneCurveFloat(curves[c], level);
    }
    for (std::size_t v = 0; v < words.size(); ++v) {
      float level = static_cast<float>(v);
      level /= 65535.0F;
      words[v] = cmsEvalToneCurveFloat(curves[c], level);
    }
    conversion->tables_.push_back(std::move(bytes));
    conversion->bytes_[c] = conversion->tables_.back().data();
    conversion->tables_.push_back(std::move(words));
    conversion->words_[c] = conversion->tables_.back().data();
  }
  return conversion;
}

namespace {

// The library's float pipeline from the curves' values on: the matrix
// (each row summed in double from zero, rounded to float), XYZ to CIELAB in
// double (the result carried as a float in 0..1), and the output's
// scaling back to L*, a*, b* in double. The encoded values before their
// rounding to float go to `encoded`.
template <class CubeRoot>
void encodedLab(const double (&matrix)[9], float red, float green, float blue, CubeRoot cubeRoot,
                double (&encoded)[3]) {
  float xyz[3];
  for (int row = 0; row < 3; ++row) {
    double sum = 0;
    sum += red * matrix[3 * row];
    sum += green * matrix[3 * row + 1];
    sum += blue * matrix[3 * row + 2];
    xyz[row] = static_cast<float>(sum);
  }
  const double fx = cieF(xyz[0] * kMostXyz / kWhiteX, cubeRoot);
  const double fy = cieF(xyz[1] * kMostXyz / kWhiteY, cubeRoot);
  const double fz = cieF(xyz[2] * kMostXyz / kWhiteZ, cubeRoot);
  const double L = 116.0 * fy - 16.0;
  const double a = 500.0 * (fx - fy);
  const double b = 200.0 * (fy - fz);
  encoded[0] = L / 100.0;
  encoded[1] = (a + 128.0) / 255.0;
  encoded[2] = (b + 128.0) / 255.0;
}

// How far an encoded value from nearCubeRoot's roots may lie from the one
// from pow's, with a margin: the roots differ by at most 6.6e-15 relative
// (pow's own error included), 1.4e-14 for roots up to 2; a* multiplies a
// difference of two roots by 500 and the encoding divides by 255, so the
// encoded values differ by less than 6e-14. Far less than the gaps of
// floats in 0..1 (6e-8 near 1), so a value rounds as pow's would unless it
// lies within about that of a point halfway between two floats: about one
// colour in 5,000 (2,048 to 4,095 of the 16.7 million byte colours of
// sRGB), which then takes pow's roots.
constexpr double kEncodedMargin = 1e-12;

cmsCIELab labOf(const double (&matrix)[9], float red, float green, float blue) {
  double encoded[3];
  encodedLab(matrix, red, green, blue, nearCubeRoot, encoded);
  float rounded[3];
  bool decided = true;
  for (int k = 0; k < 3; ++k) {
    // Every value between these two rounds to the same float: pow's too.
    rounded[k] = static_cast<float>(encoded[k] - kEncodedMargin);
    decided = decided && rounded[k] == static_cast<float>(encoded[k] + kEncodedMargin);
  }
  if (!decided) {
    encodedLab(matrix, red, green, blue, libraryCubeRoot, encoded);
    for (int k = 0; k < 3; ++k) rounded[k] = static_cast<float>(encoded[k]);
  }
  return {rounded[0] * 100.0, rounded[1] * 255.0 - 128.0, rounded[2] * 255.0 - 128.0};
}

}  // namespace

void ShaperConversion::convert(const std::uint8_t* rgb, cmsCIELab* lab, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i, rgb += 3) {
    lab[i] = labOf(matrix_, bytes_[0][rgb[0]], bytes_[1][rgb[1]], bytes_[2][rgb[2]]);
  }
}

void ShaperConversion::convert(const std::uint16_t* rgb, cmsCIELab* lab, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i, rgb += 3) {
    lab[i] = labOf(matrix_, words_[0][rgb[0]], words_[1][rgb[1]], words_[2][rgb[2]]);
  }
}

}  // namespace tint
