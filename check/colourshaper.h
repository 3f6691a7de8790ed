// The conversion to CIELAB of an RGB space that an ICC profile describes by
// three tone curves and a matrix (a "matrix/TRC" profile, as the built-in
// sRGB is), done here rather than through a Little CMS transform: the same
// operations in the same order and precision as the library's transform of
// 8- or 16-bit RGB to double CIELAB evaluates them (relative colorimetric,
// no optimization, no cache), with the tone curves looked up per input level
// instead of evaluated per colour, and the cube roots of the CIELAB formula
// taken by a few multiplications and divisions where they give the same
// floats the library's pow gives (the values are carried as floats; pow
// itself where a value is too near halfway between two). So every value is
// the library's own, bit for bit, in a sixth of the time (random sRGB
// colours, side by side in one run: 40 to 45 ns a colour against the
// library's 235 to 255; with pow's roots it took about a third), and
// tintcheck on a picture of random colours in 0.95 of the processor time
// it took with pow's roots (6 pairs, 0.92 to 0.99).
//
// Whether a profile's transform has that shape is judged from its tags
// only; ColourSpace (colour.h) takes this conversion for a space only once
// it has given the library's values on a grid of colours, and keeps the
// library's transform for any other profile.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tint {

class ShaperConversion {
 public:
  // The conversion of an RGB profile whose transform to CIELAB is its tone
  // curves, then its colorant matrix, then CIELAB: a profile of a device
  // class (input, display, output, colour space) with RGB data, the XYZ
  // connection space, the three curves and colorants, and no table of any
  // intent (A2B0, A2B1, D2B0, D2B1), which the library would take instead.
  // Null for any other profile. Throws std::bad_alloc.
  static std::unique_ptr<ShaperConversion> of(cmsHPROFILE rgb);

  // count pixels of three samples each, red, green, blue, as the library's
  // TYPE_RGB_8 and TYPE_RGB_16 to TYPE_Lab_DBL transforms convert them.
  // Any number of threads may convert at once.
  void convert(const std::uint8_t* rgb, cmsCIELab* lab, std::size_t count) const;
  void convert(const std::uint16_t* rgb, cmsCIELab* lab, std::size_t count) const;

 private:
  ShaperConversion() = default;

  // The tone curves' values at every 8-bit and 16-bit level, red, green,
  // blue (the same table where channels share a curve).
  const float* bytes_[3] = {};
  const float* words_[3] = {};
  std::vector<std::vector<float>> tables_;
  // The colorant matrix as the library applies it: rows X, Y, Z, scaled
  // from XYZ to the library's encoding of XYZ in 0..1.
  double matrix_[9] = {};
};

}  // namespace tint
