#include "check/colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "refusal/refusal.h"

namespace tint {

namespace {

// The profiles a space is built from, closed when it goes out of scope: a
// transform keeps what it needs of them.
struct Profile {
  explicit Profile(cmsHPROFILE p) : handle(p) {}
  ~Profile() {
    if (handle) cmsCloseProfile(handle);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE handle;
};

struct ToneCurve {
  explicit ToneCurve(cmsToneCurve* c) : handle(c) {}
  ~ToneCurve() {
    if (handle) cmsFreeToneCurve(handle);
  }
  ToneCurve(const ToneCurve&) = delete;
  ToneCurve& operator=(const ToneCurve&) = delete;
  cmsToneCurve* handle;
};

constexpr cmsUInt32Number kExact = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;

// A character appended to UTF-8 text.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The description a profile gives of itself, made fit for one line of
// UTF-8 text. Little CMS hands it out as wide characters: the UTF-16 units
// of a profile's Unicode text (surrogate pairs joined here, whatever the
// width of wchar_t), or an old profile's ASCII text; its narrow form would
// cut every character to one byte. Control characters become spaces; what
// is not a character becomes U+FFFD: a lone surrogate, and where wchar_t
// has 32 bits a byte above 0x7F of ASCII text, which Little CMS widens with
// its sign (with 16 bits it comes out as U+FF80..U+FFFF).
std::string descriptionOf(cmsHPROFILE profile) {
  wchar_t text[256] = {};
  cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  std::size_t length = static_cast<std::size_t>(std::find(text, text + 255, L'\0') - text);
  if constexpr (sizeof(wchar_t) > 2) {
    // Where wchar_t has 32 bits, Little CMS 2.14 joins a surrogate pair into
    // one character as it reads the profile, but keeps the length in UTF-16
    // units: the string ends with one unit never written for each pair.
    // Counted as UTF-16 again, the characters written end where the length
    // does.
    std::size_t units = 0, characters = 0;
    for (; characters < length && units < length; ++characters) {
      const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[characters]));
      units += c > 0xFFFF ? 2 : 1;
    }
    length = characters;
  }
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
      const auto low = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U' ';
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
    appendUtf8(name, c);
  }
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "unnamed ICC profile";
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// An RGB profile whose three channels each have the grey profile's tone
// response, with sRGB's primaries and white point (Little CMS's own sRGB
// profile is built from the same). The response is the grey profile's Y at
// each of the 65536 16-bit levels, through Little CMS; a sample of either
// depth falls on one of them (v/255 = 257v/65535), so a grey colour's
// linear value is the grey profile's own. Null when the library cannot
// build it.
cmsHPROFILE rgbFromGrey(cmsHPROFILE grey) {
  const Profile xyz(cmsCreateXYZProfile());
  if (!xyz.handle) return nullptr;
  const cmsHTRANSFORM toXyz =
      cmsCreateTransform(grey, TYPE_GRAY_16, xyz.handle, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, kExact);
  if (!toXyz) return nullptr;
  constexpr std::size_t kLevels = 65536;
  std::vector<std::uint16_t> levels(kLevels);
  for (std::size_t v = 0; v < kLevels; ++v) levels[v] = static_cast<std::uint16_t>(v);
  std::vector<cmsCIEXYZ> xyzs(kLevels);
  cmsDoTransform(toXyz, levels.data(), xyzs.data(), static_cast<cmsUInt32Number>(kLevels));
  cmsDeleteTransform(toXyz);
  std::vector<cmsFloat32Number> response(kLevels);
  for (std::size_t v = 0; v < kLevels; ++v) {
    if (!std::isfinite(xyzs[v].Y)) return nullptr;
    response[v] = static_cast<cmsFloat32Number>(xyzs[v].Y);
  }
  const ToneCurve curve(
      cmsBuildTabulatedToneCurveFloat(nullptr, static_cast<cmsUInt32Number>(kLevels), response.data()));
  if (!curve.handle) return nullptr;
  cmsCIExyY white;
  if (!cmsWhitePointFromTemp(&white, 6504)) return nullptr;
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* const curves[3] = {curve.handle, curve.handle, curve.handle};
  return cmsCreateRGBProfile(&white, &primaries, curves);
}

}  // namespace

ColourSpace::ColourSpace() : ColourSpace(std::string()) {}

ColourSpace::ColourSpace(const std::string& iccProfile, Conversion conversion) {
  try {
    if (iccProfile.empty()) {
      const Profile srgb(cmsCreate_sRGBProfile());
      build(srgb.handle, conversion);
      if (!bytes_ || !words_) throw Refused(Refusal::NoColourTransform);
      return;
    }
    const Profile embedded(cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
    if (!embedded.handle) throw Refused(Refusal::UnusableProfile);
    name_ = descriptionOf(embedded.handle);
    embedded_ = true;
    const cmsColorSpaceSignature data = cmsGetColorSpace(embedded.handle);
    if (data == cmsSigRgbData) {
      build(embedded.handle, conversion);
    } else if (data == cmsSigGrayData) {
      const Profile rgb(rgbFromGrey(embedded.handle));
      build(rgb.handle, conversion);
    }
    if (!bytes_ || !words_) throw Refused(Refusal::UnusableProfile);
    // A conversion that gives no number where every space has one (a table
    // of not-a-number, a curve that ends in infinity) is of no use either:
    // the corners of the RGB cube, at both depths.
    for (int corner = 0; corner < 8; ++corner) {
      const auto byte = [&](int bit) { return static_cast<std::uint8_t>(255 * ((corner >> bit) & 1)); };
      const auto word = [&](int bit) { return static_cast<std::uint16_t>(65535 * ((corner >> bit) & 1)); };
      for (const Lab& lab : {convert(byte(2), byte(1), byte(0)), convert(word(2), word(1), word(0))}) {
        if (!std::isfinite(lab.L) || !std::isfinite(lab.a) || !std::isfinite(lab.b)) {
          throw Refused(Refusal::UnusableProfile);
        }
      }
    }
  } catch (...) {
    release();
    throw;
  }
}

namespace {

// Whether a conversion gives a transform's values, bit for bit, on a grid
// of colours: every channel at 19 levels, the ends, the levels next to them
// and every 16th of the range between (6,859 colours). Its curves are the
// profile's own, looked up; what can differ is the shape of the rest (a
// stage the library adds or drops) and the arithmetic, which would show
// across the grid.
template <class Sample>
bool sameAsTransform(const ShaperConversion& conversion, cmsHTRANSFORM transform) {
  constexpr unsigned kMost = (1u << (8 * sizeof(Sample))) - 1;
  std::vector<Sample> levels = {0, 1};
  for (unsigned k = 1; k < 16; ++k) levels.push_back(static_cast<Sample>((kMost * k + 8) / 16));
  levels.push_back(static_cast<Sample>(kMost - 1));
  levels.push_back(static_cast<Sample>(kMost));
  std::vector<Sample> grid;
  for (const Sample r : levels) {
    for (const Sample g : levels) {
      for (const Sample b : levels) grid.insert(grid.end(), {r, g, b});
    }
  }
  const std::size_t count = grid.size() / 3;
  std::vector<Lab> own(count), library(count);
  conversion.convert(grid.data(), own.data(), count);
  cmsDoTransform(transform, grid.data(), library.data(), static_cast<cmsUInt32Number>(count));
  return std::memcmp(own.data(), library.data(), count * sizeof(Lab)) == 0;
}

}  // namespace

void ColourSpace::build(cmsHPROFILE rgb, Conversion conversion) {
  // A NULL white point means D50, the ICC connection space's own white, so
  // the relative colorimetric intent applies no further adaptation.
  if (!rgb) return;
  const Profile lab(cmsCreateLab4Profile(nullptr));
  if (!lab.handle) return;
  bytes_ = cmsCreateTransform(rgb, TYPE_RGB_8, lab.handle, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, kExact);
  words_ = cmsCreateTransform(rgb, TYPE_RGB_16, lab.handle, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, kExact);
  if (!bytes_ || !words_ || conversion == Conversion::TransformsOnly) return;
  shaper_ = ShaperConversion::of(rgb);
  if (shaper_ &&
      !(sameAsTransform<std::uint8_t>(*shaper_, bytes_) && sameAsTransform<std::uint16_t>(*shaper_, words_))) {
    shaper_.reset();
  }
}

ColourSpace::~ColourSpace() { release(); }

void ColourSpace::release() {
  shaper_.reset();
  if (bytes_) cmsDeleteTransform(bytes_);
  if (words_) cmsDeleteTransform(words_);
  bytes_ = words_ = nullptr;
}

namespace {

// Little CMS counts pixels in 32 bits.
template <class Sample>
void convertAll(cmsHTRANSFORM transform, const Sample* rgb, Lab* lab, std::size_t count) {
  constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
  while (count > 0) {
    const std::size_t n = count < kMostPerCall ? count : kMostPerCall;
    cmsDoTransform(transform, rgb, lab, static_cast<cmsUInt32Number>(n));
    rgb += 3 * n;
    lab += n;
    count -= n;
  }
}

}  // namespace

void ColourSpace::convert(const std::uint8_t* rgb, Lab* lab, std::size_t count) const {
  if (shaper_) {
    shaper_->convert(rgb, lab, count);
  } else {
    convertAll(bytes_, rgb, lab, count);
  }
}

void ColourSpace::convert(const std::uint16_t* rgb, Lab* lab, std::size_t count) const {
  if (shaper_) {
    shaper_->convert(rgb, lab, count);
  } else {
    convertAll(words_, rgb, lab, count);
  }
}

Lab ColourSpace::convert(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  const std::uint8_t rgb[3] = {red, green, blue};
  Lab lab{};
  convert(rgb, &lab, 1);
  return lab;
}

Lab ColourSpace::convert(std::uint16_t red, std::uint16_t green, std::uint16_t blue) const {
  const std::uint16_t rgb[3] = {red, green, blue};
  Lab lab{};
  convert(rgb, &lab, 1);
  return lab;
}

namespace {

constexpr double kPi = 3.14159265358979323846;  // M_PI, as the library has it
constexpr double k25To7 = 6103515625.0;         // 25^7, exactly

double square(double v) { return v * v; }

// x^7 by multiplication: within a unit or two of the last digit of pow(x, 7).
double seventh(double x) {
  const double x2 = x * x;
  const double x4 = x2 * x2;
  return x4 * x2 * x;
}

// The angle of (x, y), atan2(y, x), in radians, for (x, y) ≠ (0, 0), within
// a few units of its last digit: reduced to t = tan of an angle within
// 0..π/4, then to u = tan of that angle less the nearest of atan(k/8),
// k = 0..8, so |u| ≤ 1/16, whose arctangent is its series to the u^15
// term (remainder below 1e-21).
double angleOf(double y, double x) {
  // atan(k/8), each the double nearest the exact value.
  constexpr double kAtanOfEighths[9] = {0.0,
                                        0.12435499454676144,
                                        0.24497866312686414,
                                        0.35877067027057225,
                                        0.4636476090008061,
                                        0.5585993153435624,
                                        0.6435011087932844,
                                        0.7188299996216245,
                                        0.7853981633974483};
  constexpr double kHalfPi = 1.5707963267948966;
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  const double t = steep ? ax / ay : ay / ax;
  const int k = t <= 1 ? static_cast<int>(t * 8 + 0.5) : 0;  // 0 for not-a-number, which stays so
  const double c = k * 0.125;
  const double u = (t - c) / (1 + t * c);
  const double u2 = u * u;
  constexpr double kTerms[] = {1.0 / 13, -1.0 / 11, 1.0 / 9, -1.0 / 7, 1.0 / 5, -1.0 / 3};
  double series = -1.0 / 15;
  for (const double term : kTerms) series = term + u2 * series;
  double angle = kAtanOfEighths[k] + (u + u * (u2 * series));
  if (steep) angle = kHalfPi - angle;
  if (x < 0) angle = kPi - angle;
  return y < 0 ? -angle : angle;
}

// How close to a branch of the library's hue arithmetic a pair may come
// before the library itself computes it: a sine of 1e-3, about 0.06°, where
// the two formulas' rounding differs by some 1e-13°.
constexpr double kNearBranch = 1e-3;

// The library computes both hue angles with atan2, takes their difference
// and mean in degrees with its branches at ±180° and 360°, and evaluates the
// four cosines of its hue weighting T one by one, with pow for every 7th
// power. Here the hue difference enters through the cross and dot products
// of the two (a', b') vectors, the mean hue through their bisector, whose
// cosine and sine give T's four cosines by the multiple-angle formulas, and
// whose angle, for the exponent of the rotation term, is a short series.
// Every other step is the library's, in its order.
//
// The formula is evaluated for N pairs that share their first colour at
// once, each step for every pair before the next step, so that the
// processor overlaps the pairs' long chains of square roots and divisions.
// Every pair's value is computed exactly as it would be alone.
template <std::size_t N>
void deltaE2000FromOne(const Lab& first, const Lab* const (&seconds)[N], double (&result)[N]) {
  const double L1 = first.L, a1 = first.a, b1 = first.b;
  const double C1 = std::sqrt(square(a1) + square(b1));

  double L2[N], a2[N], b2[N], a1p[N], a2p[N], C1p[N], C2p[N];
  for (std::size_t k = 0; k < N; ++k) {
    L2[k] = seconds[k]->L, a2[k] = seconds[k]->a, b2[k] = seconds[k]->b;
    const double C2 = std::sqrt(square(a2[k]) + square(b2[k]));
    const double meanC7 = seventh((C1 + C2) / 2);
    const double G = 0.5 * (1 - std::sqrt(meanC7 / (meanC7 + k25To7)));
    a1p[k] = (1 + G) * a1;
    a2p[k] = (1 + G) * a2[k];
    C1p[k] = std::sqrt(square(a1p[k]) + square(b1));
    C2p[k] = std::sqrt(square(a2p[k]) + square(b2[k]));
  }

  double deltaL[N], deltaC[N], Sl[N], Sc[N], product[N], dot[N], cross[N], meanX[N], meanY[N];
  bool nearBranch[N];
  for (std::size_t k = 0; k < N; ++k) {
    deltaL[k] = L2[k] - L1;
    deltaC[k] = C2p[k] - C1p[k];
    const double meanL = (L2[k] + L1) / 2 - 50;
    Sl[k] = 1 + (0.015 * square(meanL)) / std::sqrt(20 + square(meanL));
    Sc[k] = 1 + 0.045 * (C1p[k] + C2p[k]) / 2;
    product[k] = C1p[k] * C2p[k];
    // C1'C2' cos Δh' and C1'C2' sin Δh', Δh' = h2' − h1'.
    dot[k] = a1p[k] * a2p[k] + b1 * b2[k];
    cross[k] = a1p[k] * b2[k] - b1 * a2p[k];
    // The bisector of the shorter arc between the two hues, at the mean hue
    // h̄': with both (a', b') vectors scaled to the length C1'C2', their sum
    // while they are less than 90° apart, and beyond that their difference
    // turned by 90° towards the sum (the two are at right angles), which is
    // then the longer and so the more accurate.
    meanX[k] = C2p[k] * a1p[k] + C1p[k] * a2p[k];
    meanY[k] = C2p[k] * b1 + C1p[k] * b2[k];
    if (dot[k] < 0) {
      const double towardsSecondX = C1p[k] * a2p[k] - C2p[k] * a1p[k];
      const double towardsSecondY = C1p[k] * b2[k] - C2p[k] * b1;
      meanX[k] = cross[k] > 0 ? towardsSecondY : -towardsSecondY;
      meanY[k] = cross[k] > 0 ? -towardsSecondX : towardsSecondX;
    }
    nearBranch[k] = (dot[k] < 0 && std::fabs(cross[k]) <= kNearBranch * product[k]) ||
                    (meanX[k] > 0 && std::fabs(meanY[k]) <= kNearBranch * meanX[k]);
  }

  for (std::size_t k = 0; k < N; ++k) {
    // A colour without chroma has no hue difference: ΔH' is 0, and with it
    // both terms the hue weighting enters.
    if (product[k] == 0) {
      result[k] = std::sqrt(square(deltaL[k] / Sl[k]) + square(deltaC[k] / Sc[k]));
      continue;
    }
    if (nearBranch[k]) {
      result[k] = cmsCIE2000DeltaE(&first, seconds[k], 1.0, 1.0, 1.0);
      continue;
    }
    // ΔH' = 2 √(C1'C2') sin(Δh'/2), by the half-angle formulas: through
    // cos(Δh'/2) while it is large, through 1 − cos Δh' once it is not.
    const double deltaH = dot[k] >= 0 ? cross[k] * std::sqrt(2.0) / std::sqrt(product[k] + dot[k])
                                      : std::copysign(std::sqrt(2 * (product[k] - dot[k])), cross[k]);

    const double norm = std::sqrt(square(meanX[k]) + square(meanY[k]));
    const double c1 = meanX[k] / norm, s1 = meanY[k] / norm;
    const double c2 = c1 * c1 - s1 * s1, s2 = 2 * s1 * c1;
    const double c3 = c2 * c1 - s2 * s1, s3 = s2 * c1 + c2 * s1;
    const double c4 = c2 * c2 - s2 * s2, s4 = 2 * s2 * c2;
    // cos 30°, sin 30°; cos 6°, sin 6°; cos 63°, sin 63°.
    const double T = 1 - 0.17 * (c1 * 0.8660254037844386 + s1 * 0.5) + 0.24 * c2 +
                     0.32 * (c3 * 0.9945218953682733 - s3 * 0.10452846326765347) -
                     0.2 * (c4 * 0.4539904997395468 + s4 * 0.8910065241883679);

    double meanHue = angleOf(meanY[k], meanX[k]) * (180. / kPi);  // degrees, 0 ≤ h̄' < 360
    if (meanHue < 0) meanHue += 360;

    const double Sh = 1 + 0.015 * ((C2p[k] + C1p[k]) / 2) * T;
    const double deltaRo = 30 * std::exp(-square((meanHue - 275) / 25));  // degrees, 0..30
    const double meanCp7 = seventh((C1p[k] + C2p[k]) / 2);
    const double Rc = 2 * std::sqrt(meanCp7 / (meanCp7 + k25To7));
    const double Rt = -std::sin(2 * ((deltaRo * kPi) / 180.)) * Rc;

    result[k] = std::sqrt(square(deltaL[k] / Sl[k]) + square(deltaC[k] / Sc[k]) + square(deltaH / Sh) +
                          Rt * (deltaC[k] / Sc[k]) * (deltaH / Sh));
  }
}

}  // namespace

double deltaE2000(const Lab& first, const Lab& second) {
  const Lab* const seconds[1] = {&second};
  double result[1];
  deltaE2000FromOne(first, seconds, result);
  return result[0];
}

void deltaE2000(const Lab& first, const Lab& second, const Lab& third, double (&results)[2]) {
  const Lab* const seconds[2] = {&second, &third};
  deltaE2000FromOne(first, seconds, results);
}

bool sameColours(const ColourSpace& first, const ColourSpace& second) {
  constexpr int kLevels = 16;
  std::vector<std::uint8_t> grid;
  for (int r = 0; r < kLevels; ++r) {
    for (int g = 0; g < kLevels; ++g) {
      for (int b = 0; b < kLevels; ++b) {
        for (const int level : {r, g, b}) grid.push_back(static_cast<std::uint8_t>(level * 255 / (kLevels - 1)));
      }
    }
  }
  const std::size_t count = grid.size() / 3;
  std::vector<Lab> one(count), other(count);
  first.convert(grid.data(), one.data(), count);
  second.convert(grid.data(), other.data(), count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!(deltaE1976(one[i], other[i]) <= kSameColours)) return false;
  }
  return true;
}

double deltaE1976(const Lab& first, const Lab& second) {
  return std::sqrt(square(first.L - second.L) + square(first.a - second.a) + square(first.b - second.b));
}

}  // namespace tint
