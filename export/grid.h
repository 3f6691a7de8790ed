// The grid on which a colour table samples the model: SIZE points along
// each input axis, point i at the scaled input i/(SIZE-1), so that the
// corners are 0 and 1 and, at 256 points, the points are the byte values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/model.h"

namespace tint {

constexpr int kSmallestGrid = 2;
constexpr int kLargestGrid = 256;
// A device link's grid is counted in one byte (ICC's CLUT): 255 at most.
constexpr int kLargestProfileGrid = 255;
constexpr int kDefaultGrid = 33;

// The number a SIZE argument names: digits only (leading zeros allowed),
// from kSmallestGrid to kLargestGrid; empty for anything else (a sign, a
// blank, a point, no digit, a number out of range however long).
std::optional<int> parseGridSize(std::string_view text);

// The scaled input of point i on an axis of `size` points: i/(size-1), a
// true division, as the correction divides by its scale.
inline double gridInput(int i, int size) { return static_cast<double>(i) / (size - 1); }

// Calls visit(const double rgb[3]) with correctUnitCube at every point of
// the grid in that order.
template <class Visit>
void forEachGridPoint(const CoefficientTable& table, int size, Visit&& visit) {
  for (int b = 0; b < size; ++b) {
    const double blue = gridInput(b, size);
    for (int g = 0; g < size; ++g) {
      const double green = gridInput(g, size);
      for (int r = 0; r < size; ++r) {
        double out[kChannelCount];
        correctUnitCube(table, gridInput(r, size), green, blue, out);
        visit(static_cast<const double*>(out));
      }
    }
  }
}

}  // namespace tint
