// Planes written whole as an image file of the format the name asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/sample.h"
#include "image/writer.h"
#include "refusal/refusal.h"

namespace tint {

// Writes three matrices of one shape (see writeBmp) as an 8-bit image in the
// format the name asks for, every sample converted by sampleToByte: a BMP
// name exactly as writeBmp writes it.
template <class Matrix>
void writeImage(const std::string& fileName, const Matrix& red, const Matrix& green, const Matrix& blue) {
  if (outputFormatOf(fileName) == ImageFormat::Bmp) {
    writeBmp(fileName, red, green, blue);
    return;
  }
  const std::int64_t height = red.rows();
  const std::int64_t width = red.cols();
  if (green.rows() < height || green.cols() < width || blue.rows() < height || blue.cols() < width) {
    throw Refused(Refusal::ShapeMismatch);
  }
  const std::unique_ptr<ImageWriter> writer = createImage(fileName, ImageHeader{width, height, PixelLayout{}, ""});
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * 3));
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* out = row.data();
    for (std::int64_t x = 0; x < width; ++x, out += 3) {
      out[0] = sampleToByte(blue.coeff(y, x));
      out[1] = sampleToByte(green.coeff(y, x));
      out[2] = sampleToByte(red.coeff(y, x));
    }
    writer->writeRows(row.data(), 1);
  }
  writer->finish();
}

}  // namespace tint
