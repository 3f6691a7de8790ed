// Colour planes and uncompressed BMP files: 24- and 32-bit images are read,
// 24-bit images are written, whole or a block of rows at a time.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "image/image.h"
#include "image/reader.h"
#include "image/sample.h"
#include "image/writer.h"
#include "platform/output.h"
#include "refusal/refusal.h"

namespace tint {

// Rows as the streaming reader hands them out and the streaming writer takes
// them: `width` pixels of three bytes each, blue, green, red, with nothing
// between pixels and no padding at the end of a row.
constexpr std::int64_t kBytesPerPixel = 3;

// Reads a 24- or 32-bit BMP file of either row order a block of rows at a
// time, bottom line first (or top line first, after setOrder). The header's
// compression, masks and palette are not consulted; a pixel is always blue,
// green, red (and one ignored byte at 32 bits): 8-bit samples, no alpha, no
// ICC profile.
//
// The constructor makes every check before anything is allocated for the
// pixels: it throws Refused for an unopenable file (CannotOpen, IsDirectory),
// a wrong signature (NotBmp), a file ending inside the headers
// (TruncatedHeader), another bit depth (UnsupportedBitDepth), a negative
// width or a height of -2^31 (BadDimensions), and pixel rows that do not lie
// wholly inside the file (PixelsOutsideFile, or UnknownLength when the file's
// length cannot be learned, as for a pipe). An image with no rows or no
// columns has nothing to read.
class BmpReader final : public ImageReader {
 public:
  explicit BmpReader(const std::string& fileName);
  // The same for a file already open, at its start.
  explicit BmpReader(std::ifstream in);

  // Either order: the file is read at the rows' offsets.
  bool setOrder(RowOrder order) override;

  // Reads up to `count` further rows, bottom line first unless set
  // otherwise, into `out` (count × width × 3 bytes), and returns how many it
  // read: 0 once every row has been read. Throws Refused(TruncatedPixels) if
  // the file no longer holds a row it held when it was checked.
  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override;

 private:
  std::ifstream in_;
  std::uint64_t pixelOffset_ = 0;
  std::int64_t stride_ = 0;     // bytes of one row in the file
  std::int64_t pixelSize_ = 3;  // bytes of one pixel in the file
  bool bottomUp_ = true;        // the file stores its rows in the order they are handed out
  std::int64_t rowsRead_ = 0;
  std::vector<std::uint8_t> raw_;
};

// Writes a 24-bit BMP file, bottom line first, from blocks of rows. The
// constructor checks the shape (ShapeTooLarge when it does not fit the
// header's signed 32-bit fields) and opens the output, writing through
// OutputFile, so the file is replaced whole at finish() or not at all.
//
// Rows given top line first (setOrder) make the same file: the file's size
// is known from the start, so each block of rows is written at its own
// offset (OutputFile::writeAt); where the output cannot be written at
// offsets (a pipe, a device), the rows are held in memory until finish().
class BmpWriter final : public ImageWriter {
 public:
  BmpWriter(const std::string& fileName, std::int64_t width, std::int64_t height);

  bool setOrder(RowOrder order) override;

  // Appends `count` rows, continuing upwards from the bottom line (or
  // downwards from the top line, after setOrder), from count × width × 3
  // bytes.
  void writeRows(const std::uint8_t* rows, std::int64_t count) override;
  // Replaces the file with what was written. Throws Refused(WriteFailed)
  // when a row is missing or anything failed to reach the file.
  void finish() override;

  // True when the rows must not be written while the file inputName names
  // is still being read (see OutputFile::writesInto).
  bool writesInto(const std::string& inputName) const override { return out_.writesInto(inputName); }

 private:
  void writeRowsDownwards(const std::uint8_t* rows, std::int64_t count);

  OutputFile out_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t rowsWritten_ = 0;
  std::vector<std::uint8_t> padded_;  // one row with its pad bytes, when rows have any
  std::vector<std::uint8_t> placed_;  // top line first: rows in the file's order, for one write
  std::vector<std::uint8_t> held_;    // top line first into a pipe: every row, as the file holds them
};

// Fills three planes from a BMP file, as BmpReader reads it. All checks are
// made before any plane is resized: after a refusal the planes are as they were.
void readBmp(const std::string& fileName, Plane& red, Plane& green, Plane& blue);
void readBmp(const std::string& fileName, BytePlane& red, BytePlane& green, BytePlane& blue);

// Writes three matrices of one shape (row-major Planes or column-major chart
// matrices; only element (y, x) is read) as a 24-bit BMP, every sample
// converted by sampleToByte. Throws Refused: ShapeMismatch when the green or
// blue matrix is smaller than the red one, and whatever BmpWriter throws.
template <class Matrix>
void writeBmp(const std::string& fileName, const Matrix& red, const Matrix& green, const Matrix& blue) {
  const Eigen::Index height = red.rows();
  const Eigen::Index width = red.cols();
  if (green.rows() < height || green.cols() < width || blue.rows() < height || blue.cols() < width) {
    throw Refused(Refusal::ShapeMismatch);
  }
  BmpWriter writer(fileName, width, height);
  // An empty image is just headers: rows of no columns are not walked one by
  // one, and no row buffer is taken when there are no rows.
  if (width > 0 && height > 0) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * kBytesPerPixel));
    for (Eigen::Index y = height - 1; y >= 0; --y) {
      std::uint8_t* out = row.data();
      for (Eigen::Index x = 0; x < width; ++x, out += kBytesPerPixel) {
        out[0] = sampleToByte(blue.coeff(y, x));
        out[1] = sampleToByte(green.coeff(y, x));
        out[2] = sampleToByte(red.coeff(y, x));
      }
      writer.writeRows(row.data(), 1);
    }
  }
  writer.finish();
}

}  // namespace tint
