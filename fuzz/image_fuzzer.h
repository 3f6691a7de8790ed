// The body of the fuzz targets of the image readers, through the programs'
// own entry point, openImage, on the input's bytes in memory. A file is
// either refused (a Refused, nothing else) or read: rows in blocks, every
// row handed out, no more pixels than the format lets a file of that size
// claim, the same colours when read whole into planes; and, where the
// format stores what was read exactly (every one but JPEG), written back by
// our writer, into a sink that takes offsets and into one that does not
// (the same bytes either way), and read again: the same samples (alpha
// stored associated again reads back as the same colours).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "image/exif.h"
#include "image/load.h"
#include "image/reader.h"
#include "image/writer.h"
#include "platform/sink.h"
#include "platform/source.h"
#include "refusal/refusal.h"

namespace fuzzing {

struct Read {
  const tint::ImageFormat* format = nullptr;
  tint::PixelLayout layout;
  std::int64_t width = 0, height = 0;
  std::string profile;
  tint::ImageMetadata metadata;
  std::vector<std::uint8_t> rows;
  bool alphaAssociated = false;
};

inline std::unique_ptr<tint::ImageReader> open(const std::string& bytes) {
  return tint::openImage(std::make_unique<tint::MemorySource>(bytes));
}

// Every row of the file, top line first, read in blocks of five rows;
// throws what the reader throws.
inline Read readAll(const std::string& bytes) {
  const std::unique_ptr<tint::ImageReader> reader = open(bytes);
  reader->setOrder(tint::RowOrder::TopLineFirst);
  Read r{&reader->format(),
         reader->layout(),
         reader->width(),
         reader->height(),
         reader->iccProfile(),
         reader->metadata(),
         {},
         reader->alphaAssociated()};
  const std::int64_t rowBytes = r.width * r.layout.bytesPerPixel();
  if (r.width == 0 || r.height == 0) return r;  // nothing to read: a BMP may be that wide with no rows
  std::vector<std::uint16_t> block(static_cast<std::size_t>(5 * rowBytes / 2 + 1));
  std::int64_t rows = 0;
  while (const std::int64_t got = reader->readRows(reinterpret_cast<std::uint8_t*>(block.data()), 5)) {
    if (got < 0 || got > 5) std::abort();
    const auto* p = reinterpret_cast<const std::uint8_t*>(block.data());
    r.rows.insert(r.rows.end(), p, p + got * rowBytes);
    rows += got;
  }
  if (rows != r.height) std::abort();
  return r;
}

// The file written back by our writer into `sink`.
inline void writeBack(const Read& r, tint::ByteSink& sink) {
  tint::ImageHeader header{r.width, r.height, r.layout, r.profile, r.metadata};
  header.alphaAssociated = r.alphaAssociated;  // stored associated again, and read back as the same colours
  const auto writer = tint::createImage(sink, *r.format, header);
  if (writer->layout() != r.layout) std::abort();
  writer->setOrder(tint::RowOrder::TopLineFirst);
  if (writer->order() != tint::RowOrder::TopLineFirst) std::abort();
  writer->writeRows(r.rows.data(), r.height);
  writer->finish();
}

// `mostPixels`: the most pixels the format lets a file of so many bytes
// claim. `exact`: the format's writer stores what was read exactly.
// `largestDecoded`: a file claiming more pixels is only opened, its claim
// checked, not decoded (a lossless WebP of a few bytes may claim a
// gigabyte's worth, which would only spend the fuzzer's time and memory).
inline int fuzzImage(const std::uint8_t* data, std::size_t size, const tint::ImageFormat& expected,
                     std::uint64_t (*mostPixels)(std::uint64_t bytes), bool exact,
                     std::uint64_t largestDecoded = UINT64_MAX) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto reader = open(bytes);
    const std::uint64_t claimed =
        static_cast<std::uint64_t>(reader->width()) * static_cast<std::uint64_t>(reader->height());
    if (&reader->format() == &expected && claimed > mostPixels(size)) std::abort();
    if (claimed > largestDecoded) return 0;
  } catch (const tint::Refused&) {
  }
  Read r;
  try {
    r = readAll(bytes);
  } catch (const tint::Refused&) {
    // The whole-image reading refuses it too.
    try {
      const auto reader = open(bytes);
      tint::readImage(*reader);
    } catch (const tint::Refused&) {
      return 0;
    }
    std::abort();
  }
  if (r.format != &expected) return 0;  // another format's signature
  if (r.layout.depth != 8 && r.layout.depth != 16) std::abort();
  const std::uint64_t pixels = static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height);
  if (pixels > mostPixels(size)) std::abort();

  const auto reader = open(bytes);
  reader->setOrder(tint::RowOrder::TopLineFirst);
  const tint::AnyImage planes = tint::readImage(*reader);
  std::visit(
      [&](const auto& im) {
        if (im.width() != r.width || im.height() != r.height) std::abort();
        const std::size_t step =
            static_cast<std::size_t>(r.layout.channels()) * static_cast<std::size_t>(r.layout.bytesPerSample());
        for (Eigen::Index i = 0; i < im.red.size(); ++i) {
          const std::size_t at = static_cast<std::size_t>(i) * step;
          std::uint16_t blue = r.rows[at];
          if (r.layout.depth == 16) std::memcpy(&blue, r.rows.data() + at, 2);
          if (im.blue.data()[i] != blue) std::abort();
        }
      },
      planes);

  if (!exact || (expected.limits.smallestSide > 0 && pixels == 0)) return 0;
  tint::MemorySink seekable(true), stream(false);
  try {
    writeBack(r, seekable);
    writeBack(r, stream);
  } catch (...) {
    std::abort();
  }
  if (seekable.bytes() != stream.bytes()) std::abort();
  try {
    const Read again = readAll(seekable.bytes());
    if (again.rows != r.rows || again.layout != r.layout || again.width != r.width || again.height != r.height ||
        again.format != r.format || again.alphaAssociated != r.alphaAssociated) {
      std::abort();
    }
    // The metadata the format holds comes back as it was read: the XMP
    // packet and the resolution the same, the EXIF saying the same (a TIFF
    // file holds it as tags, whose rational numbers libtiff converts to and
    // from floating point, not always to the same fractions).
    const tint::ImageMetadata held =
        tint::storedHeader(*r.format, tint::ImageHeader{r.width, r.height, r.layout, r.profile, r.metadata}).metadata;
    const tint::ExifFacts exifHeld = tint::readExif(held.exif), exifAgain = tint::readExif(again.metadata.exif);
    if (again.metadata.xmp != held.xmp || (held.resolution.known() && again.metadata.resolution != held.resolution) ||
        exifAgain.readable != exifHeld.readable || exifAgain.orientation != exifHeld.orientation ||
        exifAgain.resolution != exifHeld.resolution) {
      std::abort();
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}

}  // namespace fuzzing
