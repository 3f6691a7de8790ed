// The body of the fuzz targets of the PNG, TIFF and JPEG readers, through
// the programs' own entry point, openImage. A file is either refused (a
// Refused, nothing else) or read: rows in blocks, every row handed out, no
// more pixels than the format lets a file of that size claim, the same
// colours when read whole into planes; and, for PNG and TIFF, written back
// by our writer and read again, the same samples.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "image/load.h"
#include "image/reader.h"
#include "image/writer.h"
#include "input_file.h"
#include "refusal/refusal.h"

namespace fuzzing {

// Every row of the file, read in blocks of five rows; throws what the reader throws.
inline std::vector<std::uint8_t> readAll(const std::string& path, tint::ImageFormat& format, tint::PixelLayout& layout,
                                         std::int64_t& width, std::int64_t& height, std::string& profile) {
  const std::unique_ptr<tint::ImageReader> reader = tint::openImage(path);
  format = reader->format();
  layout = reader->layout();
  width = reader->width();
  height = reader->height();
  profile = reader->iccProfile();
  const std::int64_t rowBytes = width * layout.bytesPerPixel();
  std::vector<std::uint8_t> all;
  if (width == 0 || height == 0) return all;  // nothing to read: a BMP may be that wide with no rows
  std::vector<std::uint16_t> block(static_cast<std::size_t>(5 * rowBytes / 2 + 1));
  std::int64_t rows = 0;
  while (const std::int64_t got = reader->readRows(reinterpret_cast<std::uint8_t*>(block.data()), 5)) {
    if (got < 0 || got > 5) std::abort();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
    all.insert(all.end(), bytes, bytes + got * rowBytes);
    rows += got;
  }
  if (rows != height) std::abort();
  return all;
}

// `pixelsPerByte`: the most pixels the format lets a file claim per byte of
// it (a PNG's 1-bit samples at Deflate's most, LZW's most for TIFF, one bit
// a block of arithmetic-coded JPEG data).
inline int fuzzImage(const std::uint8_t* data, std::size_t size, tint::ImageFormat expected,
                     std::uint64_t pixelsPerByte) {
  static InputFile input("image-input");
  static InputFile output("image-output");
  const std::string& path = input.hold(data, size);

  tint::ImageFormat format{};
  tint::PixelLayout layout;
  std::int64_t width = 0, height = 0;
  std::string profile;
  std::vector<std::uint8_t> rows;
  try {
    rows = readAll(path, format, layout, width, height, profile);
  } catch (const tint::Refused&) {
    // The whole-image reading refuses it too.
    try {
      tint::readImage(path);
    } catch (const tint::Refused&) {
      return 0;
    }
    std::abort();
  }
  if (format != expected && format != tint::ImageFormat::Bmp) return 0;  // another format's signature
  if (layout.depth != 8 && layout.depth != 16) std::abort();
  // No more pixels than the file can hold at its compression's most.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (format != tint::ImageFormat::Bmp && pixels > pixelsPerByte * size) std::abort();

  const tint::AnyImage planes = tint::readImage(path);
  std::visit(
      [&](const auto& im) {
        if (im.width() != width || im.height() != height) std::abort();
        const int channels = layout.channels();
        for (Eigen::Index i = 0; i < im.red.size(); ++i) {
          const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) *
                                 static_cast<std::size_t>(layout.bytesPerSample());
          std::uint16_t blue = rows[at];
          if (layout.depth == 16) std::memcpy(&blue, rows.data() + at, 2);
          if (im.blue.data()[i] != blue) std::abort();
        }
      },
      planes);

  if ((format != tint::ImageFormat::Png && format != tint::ImageFormat::Tiff) || width == 0 || height == 0) return 0;
  try {
    const auto writer = tint::createImage(output.path(), format, tint::ImageHeader{width, height, layout, profile});
    if (writer->layout() != layout) std::abort();
    writer->writeRows(rows.data(), height);
    writer->finish();
  } catch (...) {
    std::abort();
  }
  tint::ImageFormat againFormat{};
  tint::PixelLayout againLayout;
  std::int64_t againWidth = 0, againHeight = 0;
  std::string againProfile;
  try {
    const std::vector<std::uint8_t> again =
        readAll(output.path(), againFormat, againLayout, againWidth, againHeight, againProfile);
    if (again != rows || againLayout != layout || againWidth != width || againHeight != height) std::abort();
  } catch (...) {
    std::abort();
  }
  return 0;
}

}  // namespace fuzzing
