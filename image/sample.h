// Samples as an image file stores them: a computed value (on the 0..255
// scale, any double) becomes a byte here, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tint {

// Converts a value to a byte: rounded to nearest with halves away from zero,
// then clamped to 0..255; not-a-number gives 0. Same result as std::round
// followed by the clamp: clamping first changes nothing (round is monotonic
// and 0 and 255 are whole), and below 255 the fraction v - trunc(v) is exact.
// Written without branches so a row converts in a tight loop.
inline std::uint8_t sampleToByte(double v) {
  double c = v >= 0.0 ? v : 0.0;  // negatives, -inf and NaN become 0
  c = c <= 255.0 ? c : 255.0;     // +inf becomes 255
  const auto whole = static_cast<int>(c);
  const double fraction = c - whole;
  return static_cast<std::uint8_t>(whole + (fraction >= 0.5 ? 1 : 0));
}

// sampleToByte of each of count values, into count bytes.
void samplesToBytes(const double* values, std::uint8_t* bytes, std::size_t count);

}  // namespace tint
