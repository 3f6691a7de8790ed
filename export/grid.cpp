/*
 * Turns a size argument into a number digit by digit, so "0033" gives 33 and "257" is refused at
 * its last digit.
 */
#include "export/grid.h"

namespace tint {

std::optional<int> parseGridSize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kLargestGrid) return std::nullopt;  // before it could overflow
  }
  if (value < kSmallestGrid) return std::nullopt;
  return value;
}

}  // namespace tint
