// The error map: a picture of the reference's size showing where the
// corrected image is far from the reference.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <string>

#include "image/writer.h"

namespace tint {

struct MapColour {
  std::uint8_t r, g, b;
  bool operator==(const MapColour& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A masked pixel: pure green, the colour the fit leaves out, so the map
// can serve as a mask for the next fit.
inline constexpr MapColour kMaskedColour{0, 255, 0};

// The map's ramp: 765 levels from black to white over ΔE 0..10.
inline constexpr double kRampLevelsPerUnit = 76.5;

// The colour of a ΔE 2000 on the map's ramp, black through red and yellow to
// white: v = 76.5·ΔE; red = v, green = v − 255, blue = v − 510, each clamped
// to 0..255 and rounded to a byte as the image writer rounds. So ΔE 0 is
// black, 1 is (77, 0, 0), 10/3 full red, 20/3 yellow and 10 and above white.
// Green only rises once red is full, so no difference is ever drawn pure
// green. Not-a-number is drawn as a masked pixel.
MapColour rampColour(double deltaE);

// True when a ΔE 2000 lies within 1e-7 of a value where rampColour changes:
// there, a difference in its last digits could change the map's colour.
// Each channel's byte changes where its level passes a half, and the three
// levels are v, v − 255 and v − 510: together every half of v below 765.
// The clamps change nothing suddenly.
inline bool nearRampStep(double deltaE) {
  const double v = kRampLevelsPerUnit * deltaE;
  if (!(v > 0.0 && v < 765.0)) return false;
  const double fraction = v - static_cast<int>(v);
  return fraction - 0.5 <= kRampLevelsPerUnit * 1e-7 && 0.5 - fraction <= kRampLevelsPerUnit * 1e-7;
}

// The map of width × height per-pixel differences, rows from the top, each
// from the left, not-a-number marking a masked pixel, as an 8-bit RGB image
// of that size in the format its name asks for (writer.h: a BMP name is the
// 24-bit BMP file the BMP writer writes; PNG and TIFF without an ICC profile, as
// the ramp's colours are no measured colours; JPEG, whose compression blurs
// the mask's green), written in two steps: the constructor writes every row
// (into a temporary beside the file where one can be made), commit()
// replaces the file with them. Until commit() the file is as it was, and a
// map destroyed without commit() leaves it so. Both throw as the format's
// writer throws (an empty map fits a BMP file only: UnstorableShape).
class ErrorMapFile {
 public:
  ErrorMapFile(const std::string& fileName, Eigen::Index width, Eigen::Index height, const double* deltaE);
  void commit() { writer_->finish(); }

 private:
  std::unique_ptr<ImageWriter> writer_;
};

// Both steps at once.
void writeErrorMap(const std::string& fileName, Eigen::Index width, Eigen::Index height, const double* deltaE);

}  // namespace tint
