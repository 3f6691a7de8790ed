// Colours as a viewer sees them: samples taken in the reference's colour
// space (its embedded ICC profile, or sRGB) and converted to CIELAB, and the
// two colour differences the report gives. Little CMS does the colour
// science: the conversion is its transform, and the differences are its
// formulas, written out again here only where they are evaluated millions of
// times (and held to the library's results by the tests).
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "check/colourshaper.h"

namespace tint {

using Lab = cmsCIELab;  // L* 0..100, a*, b*

// The conversion of RGB samples, 8 or 16 bits, to CIELAB relative to the
// D50 white of the ICC connection space (X 0.9642, Y 1, Z 0.8249), relative
// colorimetric intent, from one colour space:
//
// - sRGB (IEC 61966-2-1, Little CMS's built-in sRGB profile), where sRGB
//   white gives L* 100, a* 0, b* 0; or
// - the space an ICC profile describes: a profile of RGB data as it is; a
//   profile of grey data, which describes greys only, as the RGB space whose
//   three channels each take the grey profile's tone response (its Y at
//   every 16-bit level) with sRGB's primaries and white point, so that a
//   grey pixel (red = green = blue, as grey files are read) gets the grey
//   profile's own CIELAB value (to within 1e-4), and any other colour a
//   value continuous with the greys'.
//
// An 8-bit sample v and the 16-bit sample 257·v are the same level, and
// give the same CIELAB value, bit for bit. The transforms (one per depth)
// are evaluated stage by stage in floating point (no precomputed table, no
// cache), so one object may be used from several threads at once and a
// colour's result never depends on the colours converted before it. Where
// the space is a matrix/TRC one, the conversion is ShaperConversion's
// (colourshaper.h), which gives the transforms' values bit for bit: the
// space takes it only once it has given them on a grid of colours of both
// depths.
class ColourSpace {
 public:
  // sRGB. Throws Refused(NoColourTransform) if Little CMS cannot build the
  // transforms.
  ColourSpace();
  // The space of an ICC profile's bytes as a file embeds them; sRGB, as
  // above, for no bytes. Throws Refused(UnusableProfile) for a profile
  // Little CMS cannot open, of data neither RGB nor grey (CMYK, Lab, ...),
  // from which it cannot build a conversion to CIELAB (a damaged tag, a
  // profile for output only), or whose conversion of black, white or a
  // primary is not a finite value.
  //
  // The conversion is ShaperConversion's where the space allows it, unless
  // `conversion` asks for the transforms alone (to compare the two).
  enum class Conversion { Fastest, TransformsOnly };
  explicit ColourSpace(const std::string& iccProfile, Conversion conversion = Conversion::Fastest);
  ~ColourSpace();
  ColourSpace(const ColourSpace&) = delete;
  ColourSpace& operator=(const ColourSpace&) = delete;

  // "sRGB" for the built-in space; a profile's description (its "desc"
  // tag, in English where it has several languages) as UTF-8, control
  // characters as spaces, without leading or trailing spaces, at most 255
  // characters; "unnamed ICC profile" when it has none.
  const std::string& name() const { return name_; }
  // True when the space is an embedded profile's.
  bool embedded() const { return embedded_; }

  // count pixels of three samples each, red, green, blue.
  void convert(const std::uint8_t* rgb, Lab* lab, std::size_t count) const;
  void convert(const std::uint16_t* rgb, Lab* lab, std::size_t count) const;
  Lab convert(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;
  Lab convert(std::uint16_t red, std::uint16_t green, std::uint16_t blue) const;

  // True when the conversion is ShaperConversion's rather than Little
  // CMS's transforms (the same values either way).
  bool shaped() const { return shaper_ != nullptr; }

 private:
  // Makes both transforms from an RGB profile; leaves them null when
  // Little CMS cannot (or rgb is null).
  void build(cmsHPROFILE rgb, Conversion conversion);
  void release();

  cmsHTRANSFORM bytes_ = nullptr;
  cmsHTRANSFORM words_ = nullptr;
  std::unique_ptr<ShaperConversion> shaper_;
  std::string name_ = "sRGB";
  bool embedded_ = false;
};

// True when two spaces take RGB samples to the same colours: every colour
// of a grid of 16 levels a channel (0, 17, ..., 255) converts to CIELAB
// values within kSameColours (ΔE 1976) of each other. So the built-in sRGB
// and a profile of sRGB are the same (their curves differ by a few
// thousandths), and sRGB and Adobe RGB are not (by up to about 40).
bool sameColours(const ColourSpace& first, const ColourSpace& second);
inline constexpr double kSameColours = 0.5;

// CIEDE2000 with kL = kC = kH = 1, from `first` to `second`: Little CMS's
// cmsCIE2000DeltaE(&first, &second, 1, 1, 1) evaluated in fewer operations,
// within 1e-9 of it (in practice within a few units of its last digits).
// Where the library's formula branches (hues 180° apart, and a mean hue on
// the +a* axis, where its hue weighting jumps) the value is the library's
// own, so every branch is taken as the library takes it.
double deltaE2000(const Lab& first, const Lab& second);

// deltaE2000(first, second) and deltaE2000(first, third), the same values
// bit for bit, computed side by side (in the two lanes of an SSE2 register
// where there is one), which takes less time than one after the other.
void deltaE2000(const Lab& first, const Lab& second, const Lab& third, double (&results)[2]);

// deltaE2000(first0, second0, third0, ...) into results[0..1] and
// deltaE2000(first1, second1, third1, ...) into results[2..3], the same
// values, computed side by side, which takes less time again: two pixels'
// pairs at once.
void deltaE2000(const Lab& first0, const Lab& second0, const Lab& third0, const Lab& first1, const Lab& second1,
                const Lab& third1, double (&results)[4]);

// deltaE2000 with its rotation term always evaluated. deltaE2000 leaves the
// term out where it provably cannot change the result (a mean hue far from
// 275°); this is the same formula without that shortcut, the same values bit
// for bit, in more time: what the tests hold the shortcut to, and the
// benchmark times it against.
double deltaE2000WithEveryTerm(const Lab& first, const Lab& second);

// CIE 1976 ΔE*ab, the Euclidean distance in CIELAB: cmsDeltaE's formula, with
// the square root taken by sqrt rather than pow (within one unit of the last
// digit of the library's value).
double deltaE1976(const Lab& first, const Lab& second);

}  // namespace tint
