// Samples as an image file stores them: a computed value (on the 0..255
// scale, any double) becomes a byte here, and one on the 0..65535 scale a
// 16-bit sample, and nowhere else. Both follow one rule: rounded to nearest
// with halves away from zero, clamped to the sample's range, not-a-number 0.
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

// Converts a value on the 0..65535 scale to a 16-bit sample by the same
// rule: halves away from zero, then clamped to 0..65535; not-a-number gives
// 0. Below 65535 the fraction v - trunc(v) is exact, as for bytes.
inline std::uint16_t sampleToWord(double v) {
  double c = v >= 0.0 ? v : 0.0;   // negatives, -inf and NaN become 0
  c = c <= 65535.0 ? c : 65535.0;  // +inf becomes 65535
  const auto whole = static_cast<std::int32_t>(c);
  const double fraction = c - whole;
  return static_cast<std::uint16_t>(whole + (fraction >= 0.5 ? 1 : 0));
}

// sampleToWord of each of count values, into count 16-bit samples.
void samplesToWords(const double* values, std::uint16_t* words, std::size_t count);

// The byte nearest a 16-bit sample on the 0..255 scale (v·255/65535 = v/257,
// halves away from zero; exact in integers): for a reader of 16-bit files
// that wants bytes.
constexpr std::uint8_t wordToByte(std::uint16_t v) { return static_cast<std::uint8_t>((v * 2u + 257u) / 514u); }

}  // namespace tint
