#include "check/colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/simd.h"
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

// --- Lanes: one pair, or two side by side ----------------------------------
//
// The formula below is written once, for a lane type V: double for one pair,
// Lanes (platform/simd.h) for two pairs in the two lanes of an SSE2 register.
// Every operation on Lanes is made on each lane alone with a double's
// rounding (+, −, ×, ÷ and the square root are correctly rounded in either
// form, and the build fuses no multiply-add), so each lane's value is the one
// its pair gives alone, bit for bit. Where the one-pair form would branch,
// both ways are computed and each lane selects its own (select, with the
// masks the comparisons give, false for not-a-number as the comparisons of
// doubles are); glibc's exp and sin stay the calls they are, one a lane.
// Without SSE2, or with TINT_SIMD off (platform/simd.h), Lanes is two plain
// doubles and the same text makes the same operations one lane after the
// other.
//
// The formula is a long chain of square roots and divisions; two pairs in
// the lanes of one register take about 0.83 times the time the same steps
// took as scalar operations, two pairs interleaved (tintbench ciede2000,
// medians of ten runs: 101 against 121 ns a pair on any two colours; 0.72
// times one pair after the other), and tintcheck on 12 megapixels of random
// colours spends a fifth less time in the formula, exp and sin included.

// Lanes' operations for one pair, whose mask is a bool.
inline double sqrtOf(double x) { return std::sqrt(x); }
inline double fabsOf(double x) { return std::fabs(x); }
inline double copysignOf(double magnitude, double sign) { return std::copysign(magnitude, sign); }
inline double select(bool m, double a, double b) { return m ? a : b; }
inline bool allOf(bool m) { return m; }
template <class F>
double eachLane(bool where, double x, F f) {
  return where ? f(x) : 0.0;
}
template <class IfTrue, class IfFalse>
double choose(bool m, IfTrue ifTrue, IfFalse ifFalse) {
  return m ? ifTrue() : ifFalse();
}

// Two pixels' pairs: two Lanes side by side. One pixel's formula is a long
// chain of square roots and divisions, each waiting for the one before;
// two independent chains in one stretch of code keep the processor's
// dividers busy while either waits.
struct Lanes4 {
  Lanes4(double x) : lo(x), hi(x) {}  // every lane; implicit, as Lanes'
  Lanes4(Lanes l, Lanes h) : lo(l), hi(h) {}
  Lanes lo, hi;
};
struct LaneMask4 {
  LaneMask lo, hi;
};
inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Lanes4 operator/(Lanes4 a, Lanes4 b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline Lanes4 operator-(Lanes4 x) { return {-x.lo, -x.hi}; }
inline Lanes4 sqrtOf(Lanes4 x) { return {sqrtOf(x.lo), sqrtOf(x.hi)}; }
inline Lanes4 fabsOf(Lanes4 x) { return {fabsOf(x.lo), fabsOf(x.hi)}; }
inline Lanes4 copysignOf(Lanes4 m, Lanes4 s) { return {copysignOf(m.lo, s.lo), copysignOf(m.hi, s.hi)}; }
inline LaneMask4 operator<(Lanes4 a, Lanes4 b) { return {a.lo < b.lo, a.hi < b.hi}; }
inline LaneMask4 operator<=(Lanes4 a, Lanes4 b) { return {a.lo <= b.lo, a.hi <= b.hi}; }
inline LaneMask4 operator>(Lanes4 a, Lanes4 b) { return {a.lo > b.lo, a.hi > b.hi}; }
inline LaneMask4 operator>=(Lanes4 a, Lanes4 b) { return {a.lo >= b.lo, a.hi >= b.hi}; }
inline LaneMask4 operator==(Lanes4 a, Lanes4 b) { return {a.lo == b.lo, a.hi == b.hi}; }
inline LaneMask4 operator&&(LaneMask4 a, LaneMask4 b) { return {a.lo && b.lo, a.hi && b.hi}; }
inline LaneMask4 operator||(LaneMask4 a, LaneMask4 b) { return {a.lo || b.lo, a.hi || b.hi}; }
inline LaneMask4 operator!(LaneMask4 a) { return {!a.lo, !a.hi}; }
inline Lanes4 select(LaneMask4 m, Lanes4 a, Lanes4 b) { return {select(m.lo, a.lo, b.lo), select(m.hi, a.hi, b.hi)}; }
inline bool inLane(LaneMask4 m, int k) { return k < 2 ? inLane(m.lo, k) : inLane(m.hi, k - 2); }
inline bool anyOf(LaneMask4 m) { return anyOf(m.lo) || anyOf(m.hi); }
inline bool allOf(LaneMask4 m) { return allOf(m.lo) && allOf(m.hi); }
template <class F>
Lanes4 eachLane(LaneMask4 where, Lanes4 x, F f) {
  return {eachLane(where.lo, x.lo, f), eachLane(where.hi, x.hi, f)};
}
template <class IfTrue, class IfFalse>
Lanes4 choose(LaneMask4 m, IfTrue ifTrue, IfFalse ifFalse) {
  return select(m, ifTrue(), ifFalse());
}

template <class V>
using MaskOf = decltype(std::declval<V>() < std::declval<V>());

// --- The formula -------------------------------------------------------------

template <class V>
V square(V v) {
  return v * v;
}

// x^7 by multiplication: within a unit or two of the last digit of pow(x, 7).
template <class V>
V seventh(V x) {
  const V x2 = x * x;
  const V x4 = x2 * x2;
  return x4 * x2 * x;
}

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

// The nearest c = k/8, k = 0..8, to t in 0..1, and atan(c); k = 0 for a t
// beyond (only not-a-number, which stays so).
inline void nearestEighth(double t, double& c, double& atanOfC) {
  const int k = t <= 1 ? static_cast<int>(t * 8 + 0.5) : 0;
  c = k * 0.125;
  atanOfC = kAtanOfEighths[k];
}
inline void nearestEighth(Lanes t, Lanes& c, Lanes& atanOfC) {
  double c0, c1, atan0, atan1;
  nearestEighth(low(t.p), c0, atan0);
  nearestEighth(high(t.p), c1, atan1);
  c = pairOf(c0, c1);
  atanOfC = pairOf(atan0, atan1);
}
inline void nearestEighth(Lanes4 t, Lanes4& c, Lanes4& atanOfC) {
  nearestEighth(t.lo, c.lo, atanOfC.lo);
  nearestEighth(t.hi, c.hi, atanOfC.hi);
}

// The angle of (x, y), atan2(y, x), in radians, for (x, y) ≠ (0, 0), within
// a few units of its last digit: reduced to t = tan of an angle within
// 0..π/4, then to u = tan of that angle less the nearest of atan(k/8),
// k = 0..8, so |u| ≤ 1/16, whose arctangent is its series to the u^15
// term (remainder below 1e-21).
template <class V>
V angleOf(V y, V x) {
  constexpr double kHalfPi = 1.5707963267948966;
  const V ax = fabsOf(x), ay = fabsOf(y);
  const auto steep = ay > ax;
  const V t = select(steep, ax, ay) / select(steep, ay, ax);
  V c = 0.0, atanOfC = 0.0;
  nearestEighth(t, c, atanOfC);
  const V u = (t - c) / (1 + t * c);
  const V u2 = u * u;
  constexpr double kTerms[] = {1.0 / 13, -1.0 / 11, 1.0 / 9, -1.0 / 7, 1.0 / 5, -1.0 / 3};
  V series = -1.0 / 15;
  for (const double term : kTerms) series = term + u2 * series;
  V angle = atanOfC + (u + u * (u2 * series));
  angle = select(steep, kHalfPi - angle, angle);
  angle = select(x < 0, kPi - angle, angle);
  return select(y < 0, -angle, angle);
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
// The steps up to the hue arithmetic's branches, for pairs from `first` to
// (L2, a2, b2).
template <class V>
struct Terms {
  V deltaL, deltaC, Sl, Sc, C1p, C2p;
  // C1'C2', and C1'C2' cos Δh' and C1'C2' sin Δh', Δh' = h2' − h1'.
  V product, dot, cross;
  // The bisector of the two hues, at the mean hue h̄'.
  V meanX, meanY;
  MaskOf<V> nearBranch;
};

template <class V>
Terms<V> termsOf(V L1, V a1, V b1, V L2, V a2, V b2) {
  const V C1 = sqrtOf(square(a1) + square(b1));
  const V C2 = sqrtOf(square(a2) + square(b2));
  const V meanC7 = seventh((C1 + C2) / 2);
  const V G = 0.5 * (1 - sqrtOf(meanC7 / (meanC7 + k25To7)));
  const V a1p = (1 + G) * a1;
  const V a2p = (1 + G) * a2;
  const V C1p = sqrtOf(square(a1p) + square(b1));
  const V C2p = sqrtOf(square(a2p) + square(b2));

  const V meanL = (L2 + L1) / 2 - 50;
  const V Sl = 1 + (0.015 * square(meanL)) / sqrtOf(20 + square(meanL));
  const V Sc = 1 + 0.045 * (C1p + C2p) / 2;
  const V product = C1p * C2p;
  const V dot = a1p * a2p + b1 * b2;
  const V cross = a1p * b2 - b1 * a2p;
  // The bisector of the shorter arc between the two hues: with both (a', b')
  // vectors scaled to the length C1'C2', their sum while they are less than
  // 90° apart, and beyond that their difference turned by 90° towards the
  // sum (the two are at right angles), which is then the longer and so the
  // more accurate.
  const auto apart = dot < 0;
  const V towardsSecondX = C1p * a2p - C2p * a1p;
  const V towardsSecondY = C1p * b2 - C2p * b1;
  const V meanX = select(apart, select(cross > 0, towardsSecondY, -towardsSecondY), C2p * a1p + C1p * a2p);
  const V meanY = select(apart, select(cross > 0, -towardsSecondX, towardsSecondX), C2p * b1 + C1p * b2);
  const auto nearBranch =
      (dot < 0 && fabsOf(cross) <= kNearBranch * product) || (meanX > 0 && fabsOf(meanY) <= kNearBranch * meanX);
  return {L2 - L1, C2p - C1p, Sl, Sc, C1p, C2p, product, dot, cross, meanX, meanY, nearBranch};
}

// Leaving the rotation term out where it cannot change the result. The
// result is √(S + Rt·x·y), the term added last to S = (ΔL'/Sl)² + x² + y²
// as computed, x = ΔC'/Sc, y = ΔH'/Sh, Rt = −sin(2Δθ·π/180)·Rc,
// Δθ = 30·exp(−z²), z = (h̄' − 275)/25. Where z² ≥ 38 and 2^−1000 ≤ S < ∞:
//
// - Δθ ≤ 30·e^−38 ≈ 9.42e−16, so 2Δθ·π/180 ≤ 3.29e−17, and its sine is no
//   more. (glibc's exp and sin are within an ulp, and every rounding is
//   within a part in 2^53: factors of 1 + a few 2^−53 on every bound here,
//   which the margin at the end takes up.)
// - Rc = 2·√(m/(m + 25⁷)) ≤ 2, as the quotient rounds to at most 1 for a
//   finite m. (m is infinite only for a mean C' beyond 1e44; there G rounds
//   to 0, so C' is C and G's own seventh power is the same infinity, which
//   makes G, and S with it, not-a-number.) So |Rt| ≤ 6.58e−17.
// - |x·y| ≤ (x² + y²)/2 ≤ S/2, as (ΔL'/Sl)² ≥ 0 and a rounded sum of terms
//   ≥ 0 is at least their sum less a part in 2^53. So |Rt·x·y| ≤ 3.29e−17·S.
// - S + d rounds to S when |d| < S·2^−54 ≈ 5.55e−17·S, half the distance to
//   S's nearer neighbour (below it, at S·2^−53, where S is a power of two).
//   S ≥ 2^−1000 leaves room for a product within the term that underflows:
//   such a rounding is off by at most 2^−1075, far below S·2^−54 even once
//   multiplied by the factor after it (y, |y| ≤ √S).
//
// So √S is the result, bit for bit, and exp, sin and Rc need not be
// computed: about a third of the pairs, those of a mean hue below 120.9°.
// (The bound allows z² from 37.47.) In the two lanes, a lane whose term
// counts has it added and the other adds 0, which leaves S as it is. One
// pair at a time this takes 0.97 times as long as the formula with every
// term (tintbench ciede2000), and tintcheck on a photograph-like pair of
// 5 megapixels (bench/check.sh's noisy pair) 0.94 times as long.
constexpr double kRotationNegligible = 38;  // z², from which the term cannot count
constexpr double kLeastSum = 0x1p-1000;

template <bool kMaySkipRotation, class V>
MaskOf<V> rotationNegligible(V zSquared, V sum) {
  if constexpr (kMaySkipRotation) {
    return zSquared >= kRotationNegligible && sum >= kLeastSum && sum <= std::numeric_limits<double>::max();
  } else {
    return MaskOf<V>{};  // false in every lane
  }
}

// The rest, for pairs with chroma both and not near a branch.
template <bool kMaySkipRotation, class V>
V ordinaryDeltaE(const Terms<V>& t) {
  // ΔH' = 2 √(C1'C2') sin(Δh'/2), by the half-angle formulas: through
  // cos(Δh'/2) while it is large, through 1 − cos Δh' once it is not.
  const V deltaH = choose(
      t.dot >= 0, [&] { return t.cross * std::sqrt(2.0) / sqrtOf(t.product + t.dot); },
      [&] { return copysignOf(sqrtOf(2 * (t.product - t.dot)), t.cross); });

  const V norm = sqrtOf(square(t.meanX) + square(t.meanY));
  const V c1 = t.meanX / norm, s1 = t.meanY / norm;
  const V c2 = c1 * c1 - s1 * s1, s2 = 2 * s1 * c1;
  const V c3 = c2 * c1 - s2 * s1, s3 = s2 * c1 + c2 * s1;
  const V c4 = c2 * c2 - s2 * s2, s4 = 2 * s2 * c2;
  // cos 30°, sin 30°; cos 6°, sin 6°; cos 63°, sin 63°.
  const V T = 1 - 0.17 * (c1 * 0.8660254037844386 + s1 * 0.5) + 0.24 * c2 +
              0.32 * (c3 * 0.9945218953682733 - s3 * 0.10452846326765347) -
              0.2 * (c4 * 0.4539904997395468 + s4 * 0.8910065241883679);

  V meanHue = angleOf(t.meanY, t.meanX) * (180. / kPi);  // degrees, 0 ≤ h̄' < 360
  meanHue = select(meanHue < 0, meanHue + 360, meanHue);

  const V Sh = 1 + 0.015 * ((t.C2p + t.C1p) / 2) * T;
  const V x = t.deltaC / t.Sc, y = deltaH / Sh;
  const V sum = square(t.deltaL / t.Sl) + square(x) + square(y);
  const V zSquared = square((meanHue - 275) / 25);
  const auto negligible = rotationNegligible<kMaySkipRotation>(zSquared, sum);
  if (allOf(negligible)) return sqrtOf(sum);
  const auto counts = !negligible;

  const V deltaRo = 30 * eachLane(counts, -zSquared, [](double v) { return std::exp(v); });  // degrees, 0..30
  const V meanCp7 = seventh((t.C1p + t.C2p) / 2);
  const V Rc = 2 * sqrtOf(meanCp7 / (meanCp7 + k25To7));
  const V Rt = -eachLane(counts, 2 * ((deltaRo * kPi) / 180.), [](double v) { return std::sin(v); }) * Rc;
  return sqrtOf(sum + select(counts, Rt * x * y, 0.0));
}

// One pair: a colour without chroma and a pair near a branch of the
// library's hue arithmetic apart, the steps above.
template <bool kMaySkipRotation>
double deltaE2000Alone(const Lab& first, const Lab& second) {
  const Terms<double> t = termsOf(first.L, first.a, first.b, second.L, second.a, second.b);
  // A colour without chroma has no hue difference: ΔH' is 0, and with it
  // both terms the hue weighting enters.
  if (t.product == 0) return std::sqrt(square(t.deltaL / t.Sl) + square(t.deltaC / t.Sc));
  if (t.nearBranch) return cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0);
  return ordinaryDeltaE<kMaySkipRotation>(t);
}

}  // namespace

double deltaE2000(const Lab& first, const Lab& second) { return deltaE2000Alone<true>(first, second); }

double deltaE2000WithEveryTerm(const Lab& first, const Lab& second) { return deltaE2000Alone<false>(first, second); }

// The two pairs in the two lanes. A pair the lanes do not take as it is
// taken alone, a colour without chroma or a pair near a branch (both rare),
// and a value not finite (whose not-a-number's bits the order of a lane's
// operations could change), is then computed alone.
void deltaE2000(const Lab& first, const Lab& second, const Lab& third, double (&results)[2]) {
  const Terms<Lanes> t = termsOf(Lanes(first.L), Lanes(first.a), Lanes(first.b), Lanes(pairOf(second.L, third.L)),
                                 Lanes(pairOf(second.a, third.a)), Lanes(pairOf(second.b, third.b)));
  LaneMask alone = t.product == 0 || t.nearBranch;
  if (!allOf(alone)) {
    const Lanes values = ordinaryDeltaE<true>(t);
    store(results, values.p);
    alone = alone || !(fabsOf(values) <= std::numeric_limits<double>::max());
  }
  if (anyOf(alone)) {
    if (inLane(alone, 0)) results[0] = deltaE2000Alone<true>(first, second);
    if (inLane(alone, 1)) results[1] = deltaE2000Alone<true>(first, third);
  }
}

// The four pairs in two Lanes, alike.
void deltaE2000(const Lab& first0, const Lab& second0, const Lab& third0, const Lab& first1, const Lab& second1,
                const Lab& third1, double (&results)[4]) {
  const auto lanes = [](double f0, double s0, double t0, double f1, double s1, double t1, Lanes4& first,
                        Lanes4& other) {
    first = Lanes4(Lanes(f0), Lanes(f1));
    other = Lanes4(Lanes(pairOf(s0, t0)), Lanes(pairOf(s1, t1)));
  };
  Lanes4 L1 = 0.0, a1 = 0.0, b1 = 0.0, L2 = 0.0, a2 = 0.0, b2 = 0.0;
  lanes(first0.L, second0.L, third0.L, first1.L, second1.L, third1.L, L1, L2);
  lanes(first0.a, second0.a, third0.a, first1.a, second1.a, third1.a, a1, a2);
  lanes(first0.b, second0.b, third0.b, first1.b, second1.b, third1.b, b1, b2);
  const Terms<Lanes4> t = termsOf(L1, a1, b1, L2, a2, b2);
  LaneMask4 alone = t.product == 0 || t.nearBranch;
  if (!allOf(alone)) {
    const Lanes4 values = ordinaryDeltaE<true>(t);
    store(results, values.lo.p);
    store(results + 2, values.hi.p);
    alone = alone || !(fabsOf(values) <= std::numeric_limits<double>::max());
  }
  if (anyOf(alone)) {
    const Lab* const firsts[4] = {&first0, &first0, &first1, &first1};
    const Lab* const others[4] = {&second0, &third0, &second1, &third1};
    for (int k = 0; k < 4; ++k) {
      if (inLane(alone, k)) results[k] = deltaE2000Alone<true>(*firsts[k], *others[k]);
    }
  }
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
