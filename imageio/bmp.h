// Colour planes and uncompressed BMP files: 24- and 32-bit images are read,
// 24-bit images are written.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace tint {

// One colour channel of an image: row 0 is the top line, column 0 the left
// edge. Samples read from a file are the whole numbers 0 to 255.
template <class Sample>
using PlaneOf = Eigen::Matrix<Sample, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Plane = PlaneOf<double>;
// The same samples one byte each, an eighth of the memory, for a caller that
// only reads them (the fit converts each to double as it takes it).
using BytePlane = PlaneOf<std::uint8_t>;

// Fills three planes from a 24- or 32-bit BMP file of either row order. The
// header's compression, masks and palette are not consulted; a pixel is always
// blue, green, red (and one ignored byte at 32 bits). Throws a plain
// std::exception for an unopenable file, a wrong signature, another bit depth,
// a negative width or a file too short to hold the headers and every pixel row
// it announces; all of that is known before any plane is resized.
void readBmp(const std::string& fileName, Plane& red, Plane& green, Plane& blue);
// The same into byte planes: the same checks, the same samples.
void readBmp(const std::string& fileName, BytePlane& red, BytePlane& green, BytePlane& blue);

// Converts a sample to a byte: rounded to nearest with halves away from zero,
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

namespace detail {

// Fills one 24-bit row, blue, green, red per pixel, from three rows of
// width samples each, every sample converted exactly as sampleToByte
// converts it. Where the processor has SSE2 the conversion runs on two
// samples at a time with the same operations in the same order, which gives
// the same bytes.
void packRow(const double* red, const double* green, const double* blue, Eigen::Index width, std::uint8_t* out);

// The file side of writeBmp: checks the size, opens the file, writes the two
// headers, then one row per call from a single zero-padded row buffer.
class BmpRowWriter {
 public:
  BmpRowWriter(const std::string& fileName, Eigen::Index width, Eigen::Index height);
  std::uint8_t* row() { return row_.data(); }
  void writeRow();
  void finish();  // closes the file; throws if anything failed to reach it

 private:
  std::ofstream out_;
  std::vector<std::uint8_t> row_;
};

}  // namespace detail

// Writes three matrices of one shape (row-major Planes or column-major chart
// matrices; only element (y, x) is read) as a 24-bit BMP, bottom line first.
// Throws a plain std::exception when the shape does not fit the header's
// signed 32-bit fields, when the file cannot be opened, and when a write or
// the close fails.
template <class Matrix>
void writeBmp(const std::string& fileName, const Matrix& red, const Matrix& green, const Matrix& blue) {
  const Eigen::Index height = red.rows();
  const Eigen::Index width = red.cols();
  if (green.rows() < height || green.cols() < width || blue.rows() < height || blue.cols() < width) {
    throw std::exception();
  }
  detail::BmpRowWriter writer(fileName, width, height);
  // Rows of zero columns hold no bytes: a tall empty image is just headers,
  // and is not walked row by row.
  const Eigen::Index rowsToWrite = width > 0 ? height : 0;
  for (Eigen::Index y = rowsToWrite - 1; y >= 0; --y) {
    std::uint8_t* out = writer.row();
    if constexpr (std::is_same_v<Matrix, Plane>) {
      // Rows of a Plane lie contiguous in memory: converted a run at a time.
      detail::packRow(red.row(y).data(), green.row(y).data(), blue.row(y).data(), width, out);
    } else {
      for (Eigen::Index x = 0; x < width; ++x) {
        out[0] = sampleToByte(blue.coeff(y, x));
        out[1] = sampleToByte(green.coeff(y, x));
        out[2] = sampleToByte(red.coeff(y, x));
        out += 3;
      }
    }
    writer.writeRow();
  }
  writer.finish();
}

}  // namespace tint
