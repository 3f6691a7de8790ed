// Colours as a viewer sees them: byte samples taken as sRGB and converted to
// CIELAB, and the two colour differences the report gives. Little CMS does
// the colour science: the conversion is its transform, and the differences
// are its formulas, written out again here only where they are evaluated
// millions of times (and held to the library's results by the tests).
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>

namespace tint {

using Lab = cmsCIELab;  // L* 0..100, a*, b*

// The conversion of 8-bit sRGB colours (IEC 61966-2-1, Little CMS's built-in
// sRGB profile) to CIELAB relative to the D50 white of the ICC connection
// space (X 0.9642, Y 1, Z 0.8249), relative colorimetric intent: sRGB white
// gives L* 100, a* 0, b* 0. The transform is evaluated stage by stage in
// floating point (no precomputed table, no cache), so one object may be used
// from several threads at once and a colour's result never depends on the
// colours converted before it.
class SrgbToLab {
 public:
  // Throws Refused(NoColourTransform) if Little CMS cannot build the transform.
  SrgbToLab();
  ~SrgbToLab();
  SrgbToLab(const SrgbToLab&) = delete;
  SrgbToLab& operator=(const SrgbToLab&) = delete;

  // count pixels of three bytes each, red, green, blue.
  void convert(const std::uint8_t* rgb, Lab* lab, std::size_t count) const;
  Lab convert(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;

 private:
  cmsHTRANSFORM transform_;
};

// CIEDE2000 with kL = kC = kH = 1, from `first` to `second`: Little CMS's
// cmsCIE2000DeltaE(&first, &second, 1, 1, 1) evaluated in fewer operations,
// within 1e-9 of it (in practice within a few units of its last digits).
// Where the library's formula branches (hues 180° apart, and a mean hue on
// the +a* axis, where its hue weighting jumps) the value is the library's
// own, so every branch is taken as the library takes it.
double deltaE2000(const Lab& first, const Lab& second);

// deltaE2000(first, second) and deltaE2000(first, third), the same values,
// computed side by side, which takes less time than one after the other.
void deltaE2000(const Lab& first, const Lab& second, const Lab& third, double (&results)[2]);

// CIE 1976 ΔE*ab, the Euclidean distance in CIELAB: cmsDeltaE's formula, with
// the square root taken by sqrt rather than pow (within one unit of the last
// digit of the library's value).
double deltaE1976(const Lab& first, const Lab& second);

}  // namespace tint
