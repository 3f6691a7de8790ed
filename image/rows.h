// Rows of pixels as every image reader hands them out and every image writer
// takes them, whatever the file's format.
#pragma once

#include <cstdint>

namespace tint {

// A pixel's samples, side by side with nothing between pixels or at the end
// of a row: blue, green, red, then alpha when there is one. A sample is one
// byte at depth 8 and a 16-bit unsigned integer in the machine's own byte
// order at depth 16 (a row's bytes then start at an even address). Grey
// files are handed out with red = green = blue.
struct PixelLayout {
  int depth = 8;  // bits per sample: 8 or 16
  bool alpha = false;

  int channels() const { return alpha ? 4 : 3; }
  int bytesPerSample() const { return depth / 8; }
  std::int64_t bytesPerPixel() const { return std::int64_t{channels()} * bytesPerSample(); }
  bool operator==(const PixelLayout& other) const { return depth == other.depth && alpha == other.alpha; }
  bool operator!=(const PixelLayout& other) const { return !(*this == other); }
};

// The order rows come in: BMP files store the bottom line first, the other
// formats the top line first.
enum class RowOrder { TopLineFirst, BottomLineFirst };

}  // namespace tint
