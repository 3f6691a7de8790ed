#include "check/errormap.h"

#include <cmath>

#include "image/bmp.h"

namespace tint {

namespace {

constexpr double kLevelsPerUnit = 76.5;  // 765 levels from black to white over ΔE 0..10

double clampLevel(double v) { return v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v); }

// One channel of the ramp as a sample for the image writer, which rounds it.
struct RampChannel {
  int channel;
  double operator()(double deltaE) const {
    const MapColour c = rampColour(deltaE);
    return channel == 0 ? c.r : (channel == 1 ? c.g : c.b);
  }
};

}  // namespace

MapColour rampColour(double deltaE) {
  if (std::isnan(deltaE)) return kMaskedColour;
  const double v = kLevelsPerUnit * deltaE;
  return {sampleToByte(clampLevel(v)), sampleToByte(clampLevel(v - 255.0)), sampleToByte(clampLevel(v - 510.0))};
}

void writeErrorMap(const std::string& fileName, Eigen::Index width, Eigen::Index height,
                   const std::vector<double>& deltaE) {
  const Eigen::Map<const Plane> values(deltaE.data(), height, width);
  writeBmp(fileName, values.unaryExpr(RampChannel{0}), values.unaryExpr(RampChannel{1}),
           values.unaryExpr(RampChannel{2}));
}

}  // namespace tint
