// The error map: a picture of the reference's size showing where the
// corrected image is far from the reference.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

namespace tint {

struct MapColour {
  std::uint8_t r, g, b;
  bool operator==(const MapColour& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A masked pixel: pure green, the colour the fit leaves out, so the map
// can serve as a mask for the next fit.
inline constexpr MapColour kMaskedColour{0, 255, 0};

// The colour of a ΔE 2000 on the map's ramp, black through red and yellow to
// white: v = 76.5·ΔE; red = v, green = v − 255, blue = v − 510, each clamped
// to 0..255 and rounded to a byte as the image writer rounds. So ΔE 0 is
// black, 1 is (77, 0, 0), 10/3 full red, 20/3 yellow and 10 and above white.
// Green only rises once red is full, so no difference is ever drawn pure
// green. Not-a-number is drawn as a masked pixel.
MapColour rampColour(double deltaE);

// Writes the map of per-pixel differences, rows from the top, each from the
// left, not-a-number marking a masked pixel, as a 24-bit BMP file of
// width × height pixels. Throws as writeBmp throws.
void writeErrorMap(const std::string& fileName, Eigen::Index width, Eigen::Index height,
                   const std::vector<double>& deltaE);

}  // namespace tint
