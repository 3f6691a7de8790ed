#include "apply/apply.h"

#include <cmath>
#include <cstdint>

namespace tint {

namespace {

// True when the sample is one of the whole numbers 0..255 that readBmp gives
// (negative zero excluded: its terms can carry a sign of their own).
bool asByte(double v, int& byte) {
  if (!(v >= 0.0 && v <= 255.0)) return false;
  byte = static_cast<int>(v);
  return static_cast<double>(byte) == v && !std::signbit(v);
}

}  // namespace

void applyCoefficients(Plane& red, Plane& green, Plane& blue, const CoefficientTable& table) {
  const Eigen::Index count = red.size();
  if (count == 0) return;
  const ByteCorrection terms(table);
  double* R = red.data();
  double* G = green.data();
  double* B = blue.data();

  // The pixel's samples as bytes, when all three are bytes.
  auto bytesAt = [&](Eigen::Index i, int bytes[3]) {
    return asByte(R[i], bytes[0]) && asByte(G[i], bytes[1]) && asByte(B[i], bytes[2]);
  };
  auto store = [&](Eigen::Index i, const double out[kChannelCount]) {
    R[i] = out[0];
    G[i] = out[1];
    B[i] = out[2];
  };
  // One pixel: from the tables, or term by term for any other sample value.
  auto correctOne = [&](Eigen::Index i) {
    int bytes[3];
    double out[kChannelCount];
    if (bytesAt(i, bytes)) {
      terms.correct(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]),
                    static_cast<std::uint8_t>(bytes[2]), out);
    } else {
      correctPixel(table, R[i], G[i], B[i], out);
    }
    store(i, out);
  };

  for (Eigen::Index i = 0; i < count; ++i) correctOne(i);
}

}  // namespace tint
