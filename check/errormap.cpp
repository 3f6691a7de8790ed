#include "check/errormap.h"

#include <cmath>
#include <vector>

#include "image/sample.h"

namespace tint {

namespace {

double clampLevel(double v) { return v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v); }

// The map's header: 8 bits, no alpha, no profile; a picture to look at.
ImageHeader mapHeader(Eigen::Index width, Eigen::Index height) {
  ImageHeader header{width, height, PixelLayout{}, ""};
  header.diagnostic = true;
  return header;
}

}  // namespace

MapColour rampColour(double deltaE) {
  if (std::isnan(deltaE)) return kMaskedColour;
  const double v = kRampLevelsPerUnit * deltaE;
  return {sampleToByte(clampLevel(v)), sampleToByte(clampLevel(v - 255.0)), sampleToByte(clampLevel(v - 510.0))};
}

ErrorMapFile::ErrorMapFile(const std::string& fileName, Eigen::Index width, Eigen::Index height, const double* deltaE)
    : writer_(createImage(fileName, mapHeader(width, height))) {
  // An empty map is just headers: no row is walked and no buffer taken.
  if (width <= 0 || height <= 0) return;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * 3));
  // Blue, green, red, in the order the writer takes the rows: a BMP
  // writer's bottom line first, the others' top line first.
  const bool bottomUp = writer_->order() == RowOrder::BottomLineFirst;
  for (Eigen::Index k = 0; k < height; ++k) {
    const double* values = deltaE + (bottomUp ? height - 1 - k : k) * width;
    std::uint8_t* out = row.data();
    for (Eigen::Index x = 0; x < width; ++x, out += 3) {
      const MapColour c = rampColour(values[x]);
      out[0] = c.b;
      out[1] = c.g;
      out[2] = c.r;
    }
    writer_->writeRows(row.data(), 1);
  }
}

void writeErrorMap(const std::string& fileName, Eigen::Index width, Eigen::Index height, const double* deltaE) {
  ErrorMapFile(fileName, width, height, deltaE).commit();
}

}  // namespace tint
