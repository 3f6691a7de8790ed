#include "image/bmp.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "image/reader.h"
#include "image/writer.h"
#include "platform/memorylimit.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// Rows as they are handed out and taken: three bytes a pixel, blue, green, red.
constexpr std::int64_t kBytesPerPixel = 3;

std::uint16_t loadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t loadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t loadS32(const std::uint8_t* p) {
  const std::uint32_t u = loadU32(p);
  std::int32_t s;
  std::memcpy(&s, &u, sizeof s);
  return s;
}

void storeU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void storeU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Row stride of a 24-bit image: 3 bytes a pixel, padded to a multiple of 4.
std::int64_t stride24(std::int64_t width) { return (3 * width + 3) & ~std::int64_t{3}; }

// Reading a block of rows costs one read (one seek too for a top-down file);
// blocks of about this many bytes keep the buffers small and the calls few.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

class BmpReader final : public ImageReader {
 public:
  explicit BmpReader(std::unique_ptr<ByteSource> in) : ImageReader(kBmpFormat, std::move(in)) {
    order_ = RowOrder::BottomLineFirst;
    std::uint8_t headers[kFileHeaderSize + kInfoHeaderSize];
    if (!readExactly(source(), headers, sizeof headers)) throw Refused(Refusal::TruncatedHeader);
    const std::uint8_t* fileHeader = headers;
    const std::uint8_t* infoHeader = headers + kFileHeaderSize;

    pixelOffset_ = loadU32(fileHeader + 10);
    const std::int32_t width = loadS32(infoHeader + 4);
    const std::int32_t signedHeight = loadS32(infoHeader + 8);
    const std::uint16_t bitCount = loadU16(infoHeader + 14);

    if (bitCount != 24 && bitCount != 32) throw Refused(Refusal::UnsupportedBitDepth);
    if (width < 0 || signedHeight == std::numeric_limits<std::int32_t>::min()) {
      throw Refused(Refusal::BadDimensions);
    }
    width_ = width;
    height_ = signedHeight < 0 ? -std::int64_t{signedHeight} : signedHeight;
    bottomUp_ = signedHeight >= 0;
    pixelSize_ = bitCount / 8;
    stride_ = bitCount == 24 ? stride24(width_) : 4 * width_;
    // The resolution, in pixels per metre, where the info header is one of
    // 40 bytes or more; 0 (as this writer writes) for none.
    ImageMetadata metadata;
    if (loadU32(infoHeader) >= kInfoHeaderSize) {
      metadata.resolution = resolutionPerMetre(loadS32(infoHeader + 24), loadS32(infoHeader + 28));
    }
    takeMetadata(std::move(metadata));

    // Every pixel row must lie inside the file before any memory is taken for
    // it: what a caller allocates for the rows is then never more than a
    // fixed multiple of the file's size.
    if (height_ == 0 || stride_ == 0) return;
    const std::uint64_t length = source().length();
    if (pixelOffset_ > length ||
        static_cast<std::uint64_t>(height_) > (length - pixelOffset_) / static_cast<std::uint64_t>(stride_)) {
      throw Refused(Refusal::PixelsOutsideFile);
    }
    if (!source().seek(pixelOffset_)) throw Refused(Refusal::PixelsOutsideFile);
  }

  // Either order: the file is read at the rows' offsets.
  bool setOrder(RowOrder order) override {
    if (order != order_ && rowsRead_ == 0) {
      order_ = order;
      bottomUp_ = !bottomUp_;  // the file's rows are then walked the other way
    }
    return order == order_;
  }

  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override {
    if (width_ == 0) return 0;  // rows of no bytes: nothing to read
    if (bottomUp_ && pixelSize_ == kBytesPerPixel && stride_ == width_ * kBytesPerPixel) {
      // Stored exactly as handed out: read straight into out, with no copy.
      const std::int64_t rows = std::min(count, height_ - rowsRead_);
      if (rows <= 0) return 0;
      if (!readExactly(source(), out, static_cast<std::size_t>(rows * stride_))) {
        throw Refused(Refusal::TruncatedPixels);
      }
      rowsRead_ += rows;
      return rows;
    }
    const std::int64_t blockRows = std::max<std::int64_t>(1, kBlockBytes / stride_);
    std::int64_t done = 0;
    while (done < count && rowsRead_ < height_) {
      const std::int64_t rows = std::min({count - done, height_ - rowsRead_, blockRows});
      raw_.resize(static_cast<std::size_t>(rows * stride_));
      // The file's k-th row is picture line H-1-k when stored bottom line
      // first; top line first, the lines wanted lie at the end, read as one
      // block and walked backwards.
      if (!bottomUp_) {
        const std::int64_t firstFileRow = height_ - rowsRead_ - rows;
        if (!source().seek(pixelOffset_ + static_cast<std::uint64_t>(firstFileRow * stride_))) {
          throw Refused(Refusal::TruncatedPixels);
        }
      }
      if (!readExactly(source(), raw_.data(), raw_.size())) throw Refused(Refusal::TruncatedPixels);
      for (std::int64_t k = 0; k < rows; ++k) {
        const std::int64_t fileRow = bottomUp_ ? k : rows - 1 - k;
        const std::uint8_t* p = raw_.data() + fileRow * stride_;
        std::uint8_t* q = out + (done + k) * width_ * kBytesPerPixel;
        if (pixelSize_ == kBytesPerPixel) {
          std::memcpy(q, p, static_cast<std::size_t>(width_ * kBytesPerPixel));
        } else {
          for (std::int64_t x = 0; x < width_; ++x, p += pixelSize_, q += kBytesPerPixel) {
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
          }
        }
      }
      done += rows;
      rowsRead_ += rows;
    }
    return done;
  }

 private:
  std::uint64_t pixelOffset_ = 0;
  std::int64_t stride_ = 0;     // bytes of one row in the file
  std::int64_t pixelSize_ = 3;  // bytes of one pixel in the file
  bool bottomUp_ = true;        // the file stores its rows in the order they are handed out
  std::int64_t rowsRead_ = 0;
  std::vector<std::uint8_t> raw_;
};

// The bytes of the rows of a shape that fits, padding included.
std::uint64_t pixelBytes(std::int64_t width, std::int64_t height) {
  return static_cast<std::uint64_t>(stride24(width)) * static_cast<std::uint64_t>(height);
}

class BmpEncoder final : public ImageEncoder {
 public:
  BmpEncoder(ByteSink& out, const ImageHeader& header) : out_(out), width_(header.width), height_(header.height) {
    order_ = RowOrder::BottomLineFirst;
    writeHeaders();
    const std::int64_t stride = stride24(width_);
    // Pad bytes are zero; rows without any go to the file as the caller made them.
    // An image without rows needs no row, however wide its header says it is.
    if (height_ > 0 && stride != width_ * kBytesPerPixel) padded_.assign(static_cast<std::size_t>(stride), 0);
  }

  bool setOrder(RowOrder order) override {
    if (order != order_) {
      order_ = order;
      if (order_ == RowOrder::TopLineFirst && !out_.seekable() && height_ > 0) {
        checkMemoryLimit(pixelBytes(width_, height_),
                         "a BMP of " + imageSizeText(width_, height_) + " written top line first into a pipe",
                         "to be held until its end");
        held_.assign(static_cast<std::size_t>(pixelBytes(width_, height_)), 0);
      }
    }
    return true;
  }

  void encodeRows(const std::uint8_t* rows, std::int64_t count) override {
    if (order_ == RowOrder::TopLineFirst) {
      writeRowsDownwards(rows, count);
      rowsWritten_ += count;
      return;
    }
    const auto rowBytes = static_cast<std::size_t>(width_ * kBytesPerPixel);
    if (padded_.empty()) {
      out_.write(rows, rowBytes * static_cast<std::size_t>(count));
    } else {
      for (std::int64_t k = 0; k < count; ++k, rows += rowBytes) {
        std::memcpy(padded_.data(), rows, rowBytes);
        out_.write(padded_.data(), padded_.size());
      }
    }
    rowsWritten_ += count;
  }

  void finish() override {
    if (!held_.empty()) out_.write(held_.data(), held_.size());
  }

 private:
  // The header of a 24-bit file, bottom line first. Sizes beyond 32 bits are
  // stored modulo 2^32, as the format allows no more.
  void writeHeaders() {
    const auto imageSize = static_cast<std::uint32_t>(pixelBytes(width_, height_));
    std::uint8_t headers[kFileHeaderSize + kInfoHeaderSize] = {};
    std::uint8_t* fileHeader = headers;
    std::uint8_t* infoHeader = headers + kFileHeaderSize;
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    storeU32(fileHeader + 2, imageSize + kPixelOffset);
    storeU32(fileHeader + 10, kPixelOffset);
    storeU32(infoHeader + 0, kInfoHeaderSize);
    storeU32(infoHeader + 4, static_cast<std::uint32_t>(width_));
    storeU32(infoHeader + 8, static_cast<std::uint32_t>(height_));
    storeU16(infoHeader + 12, 1);
    storeU16(infoHeader + 14, 24);
    storeU32(infoHeader + 20, imageSize);
    out_.write(headers, sizeof headers);
  }

  void writeRowsDownwards(const std::uint8_t* rows, std::int64_t count) {
    // Picture line y is the file's row height - 1 - y: a block of lines lies
    // in the file as one run, its lines in reverse, written at once.
    const std::int64_t stride = stride24(width_);
    const auto rowBytes = static_cast<std::size_t>(width_ * kBytesPerPixel);
    const std::int64_t firstFileRow = height_ - rowsWritten_ - count;
    std::uint8_t* run = nullptr;
    if (held_.empty()) {
      placed_.resize(static_cast<std::size_t>(count * stride));
      run = placed_.data();
    } else {
      run = held_.data() + firstFileRow * stride;
    }
    for (std::int64_t k = 0; k < count; ++k, rows += rowBytes) {
      std::uint8_t* row = run + (count - 1 - k) * stride;
      std::memcpy(row, rows, rowBytes);
      std::memset(row + rowBytes, 0, static_cast<std::size_t>(stride) - rowBytes);
    }
    if (held_.empty()) {
      out_.writeAt(kPixelOffset + static_cast<std::uint64_t>(firstFileRow * stride), placed_.data(), placed_.size());
    }
  }

  ByteSink& out_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t rowsWritten_ = 0;
  std::vector<std::uint8_t> padded_;  // one row with its pad bytes, when rows have any
  std::vector<std::uint8_t> placed_;  // top line first: rows in the file's order, for one write
  std::vector<std::uint8_t> held_;    // top line first into a pipe: every row, as the file holds them
};

bool isBmp(const std::uint8_t* bytes, std::size_t count) { return count >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

}  // namespace

extern const ImageFormat kBmpFormat = {
    "BMP",
    ".bmp",
    isBmp,
    // The header's width and height are signed 32-bit fields. No metadata:
    // a BMP output is the same file whatever the input says.
    {0, std::numeric_limits<std::int32_t>::max(), false, false, 0, {0, 0, false}},
    readerOf<BmpReader>,
    encoderOf<BmpEncoder>,
    false,
    "uncompressed, 24 or 32 bits",
    "uncompressed BMP of 24 or 32 bits per pixel",
    "",
    "24-bit",
    "a 24-bit uncompressed BMP file, bottom line first",
};

}  // namespace tint
