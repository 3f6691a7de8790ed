// Planes written whole as an 8-bit image file, in the format the name asks
// for (writer.h), or into a sink in a format given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/sample.h"
#include "image/writer.h"
#include "refusal/refusal.h"

namespace tint {

// Writes three matrices of one shape (row-major Planes or column-major
// chart matrices; only element (y, x) is read) through `writer`, every
// sample converted by sampleToByte, in the order the writer takes rows,
// and finishes it.
template <class Matrix>
void writePlanes(ImageWriter& writer, const Matrix& red, const Matrix& green, const Matrix& blue) {
  const std::int64_t height = red.rows();
  const std::int64_t width = red.cols();
  // An empty image is just headers: rows of no columns are not walked one by
  // one, and no row buffer is taken when there are no rows.
  if (width > 0 && height > 0) {
    const bool bottomUp = writer.order() == RowOrder::BottomLineFirst;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * 3));
    for (std::int64_t k = 0; k < height; ++k) {
      const std::int64_t y = bottomUp ? height - 1 - k : k;
      std::uint8_t* out = row.data();
      for (std::int64_t x = 0; x < width; ++x, out += 3) {
        out[0] = sampleToByte(blue.coeff(y, x));
        out[1] = sampleToByte(green.coeff(y, x));
        out[2] = sampleToByte(red.coeff(y, x));
      }
      writer.writeRows(row.data(), 1);
    }
  }
  writer.finish();
}

// The header of three such matrices: 8 bits, no alpha, no profile. Throws
// Refused(ShapeMismatch) when the green or blue matrix is smaller than the
// red one.
template <class Matrix>
ImageHeader headerOfPlanes(const Matrix& red, const Matrix& green, const Matrix& blue) {
  const std::int64_t height = red.rows();
  const std::int64_t width = red.cols();
  if (green.rows() < height || green.cols() < width || blue.rows() < height || blue.cols() < width) {
    throw Refused(Refusal::ShapeMismatch);
  }
  return ImageHeader{width, height, PixelLayout{}, ""};
}

// Writes the matrices as an image file in the format the name asks for.
// Throws Refused: ShapeMismatch (headerOfPlanes), and whatever createImage
// and the writer throw.
template <class Matrix>
void writeImage(const std::string& fileName, const Matrix& red, const Matrix& green, const Matrix& blue) {
  const std::unique_ptr<ImageWriter> writer = createImage(fileName, headerOfPlanes(red, green, blue));
  writePlanes(*writer, red, green, blue);
}

// The same into a sink, in the format given.
template <class Matrix>
void writeImage(ByteSink& sink, const ImageFormat& format, const Matrix& red, const Matrix& green, const Matrix& blue) {
  const std::unique_ptr<ImageWriter> writer = createImage(sink, format, headerOfPlanes(red, green, blue));
  writePlanes(*writer, red, green, blue);
}

}  // namespace tint
