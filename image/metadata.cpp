/*
 * Converts between whole pixels per metre and a resolution per inch or centimetre, so that a
 * number taken in by resolutionPerMetre comes back unchanged from pixelsPerMetre within its limit.
 */
#include "image/metadata.h"

#include <algorithm>
#include <cmath>

namespace tint {

namespace {

constexpr double kMetresPerInch = 0.0254;

// Whole pixels per inch that give back `perMetre` once rounded; 0 for none.
double wholePerInch(std::int64_t perMetre) {
  // 2835 gives 72.009, so 72, which converts back to 2835; 2800 gives 71, which converts back to
  // 2795, so the result is 0.
  const double perInch = std::round(static_cast<double>(perMetre) * kMetresPerInch);
  return perInch > 0 && std::llround(perInch / kMetresPerInch) == perMetre ? perInch : 0;
}

}  // namespace

Resolution resolutionOf(Resolution::Unit unit, double x, double y) {
  const auto fine = [](double v) { return std::isfinite(v) && v > 0; };
  if (unit == Resolution::Unit::None || !fine(x) || !fine(y)) return Resolution{};
  return Resolution{unit, x, y};
}

Resolution resolutionPerMetre(std::int64_t x, std::int64_t y) {
  if (x <= 0 || y <= 0) return Resolution{};
  const double inchX = wholePerInch(x);
  const double inchY = wholePerInch(y);
  // One unit serves both axes, so a single axis without a whole number per inch sends both to
  // centimetres.
  if (inchX > 0 && inchY > 0) return Resolution{Resolution::Unit::Inch, inchX, inchY};
  return Resolution{Resolution::Unit::Centimetre, static_cast<double>(x) / 100, static_cast<double>(y) / 100};
}

void pixelsPerMetre(const Resolution& resolution, std::uint32_t most, std::uint32_t* x, std::uint32_t* y) {
  *x = *y = 0;
  if (!resolution.known()) return;
  const double perUnit = resolution.unit == Resolution::Unit::Inch ? 1 / kMetresPerInch : 100;
  const auto convert = [&](double v) {
    // Clamping comes before the cast, which is undefined for a double out of range.
    return static_cast<std::uint32_t>(std::clamp(std::round(v * perUnit), 1.0, static_cast<double>(most)));
  };
  *x = convert(resolution.x);
  *y = convert(resolution.y);
}

}  // namespace tint
