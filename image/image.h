// Images in memory: three colour planes of one shape, red, green and blue.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <variant>

namespace tint {

// One colour channel of an image: row 0 is the top line, column 0 the left
// edge. Samples read from a file are whole numbers (0 to 255 for bytes).
template <class Sample>
using PlaneOf = Eigen::Matrix<Sample, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Plane = PlaneOf<double>;
// The same samples one byte each, an eighth of the memory, for a caller that
// only reads them.
using BytePlane = PlaneOf<std::uint8_t>;
// 16-bit samples, as a 16-bit file holds them.
using WordPlane = PlaneOf<std::uint16_t>;

// An image: three planes of one shape, in the order red, green, blue.
template <class Sample>
struct ImageOf {
  PlaneOf<Sample> red, green, blue;

  Eigen::Index width() const { return red.cols(); }
  Eigen::Index height() const { return red.rows(); }
};
using ByteImage = ImageOf<std::uint8_t>;
using WordImage = ImageOf<std::uint16_t>;

// An image at the depth of the file it was read from: 8 or 16 bits a sample.
using AnyImage = std::variant<ByteImage, WordImage>;

}  // namespace tint
