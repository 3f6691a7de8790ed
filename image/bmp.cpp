#include "image/bmp.h"

#include <algorithm>
#include <cstring>
#include <ios>
#include <limits>
#include <utility>

#include "platform/files.h"

namespace tint {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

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

}  // namespace

BmpReader::BmpReader(const std::string& fileName) : BmpReader(openInput(fileName)) {}

BmpReader::BmpReader(std::ifstream in) : ImageReader(ImageFormat::Bmp), in_(std::move(in)) {
  order_ = RowOrder::BottomLineFirst;
  std::uint8_t fileHeader[kFileHeaderSize];
  std::uint8_t infoHeader[kInfoHeaderSize];
  if (!readExactly(in_, fileHeader, 2)) throw Refused(Refusal::TruncatedHeader);
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw Refused(Refusal::NotBmp);
  if (!readExactly(in_, fileHeader + 2, sizeof fileHeader - 2)) throw Refused(Refusal::TruncatedHeader);
  if (!readExactly(in_, infoHeader, sizeof infoHeader)) throw Refused(Refusal::TruncatedHeader);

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

  // Every pixel row must lie inside the file before any memory is taken for
  // it: what a caller allocates for the rows is then never more than a
  // fixed multiple of the file's size.
  if (height_ == 0 || stride_ == 0) return;
  in_.seekg(0, std::ios::end);
  const std::streamoff end = in_.tellg();
  if (end < 0) throw Refused(Refusal::UnknownLength);
  const auto length = static_cast<std::uint64_t>(end);
  if (pixelOffset_ > length ||
      static_cast<std::uint64_t>(height_) > (length - pixelOffset_) / static_cast<std::uint64_t>(stride_)) {
    throw Refused(Refusal::PixelsOutsideFile);
  }
  in_.seekg(static_cast<std::streamoff>(pixelOffset_), std::ios::beg);
  if (!in_) throw Refused(Refusal::PixelsOutsideFile);
}

bool BmpReader::setOrder(RowOrder order) {
  if (order != order_ && rowsRead_ == 0) {
    order_ = order;
    bottomUp_ = !bottomUp_;  // the file's rows are then walked the other way
  }
  return order == order_;
}

std::int64_t BmpReader::readRows(std::uint8_t* out, std::int64_t count) {
  if (width_ == 0) return 0;  // rows of no bytes: nothing to read
  if (bottomUp_ && pixelSize_ == kBytesPerPixel && stride_ == width_ * kBytesPerPixel) {
    // Stored exactly as handed out: read straight into out, with no copy.
    const std::int64_t rows = std::min(count, height_ - rowsRead_);
    if (rows <= 0) return 0;
    if (!in_ || !readExactly(in_, out, static_cast<std::size_t>(rows * stride_)))
      throw Refused(Refusal::TruncatedPixels);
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
      in_.seekg(static_cast<std::streamoff>(pixelOffset_ + static_cast<std::uint64_t>(firstFileRow * stride_)),
                std::ios::beg);
    }
    if (!in_ || !readExactly(in_, raw_.data(), raw_.size())) throw Refused(Refusal::TruncatedPixels);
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

namespace {

// Both readBmp overloads: they differ only in the type a sample is stored as.
template <class Sample>
void readPlanes(const std::string& fileName, PlaneOf<Sample>& red, PlaneOf<Sample>& green, PlaneOf<Sample>& blue) {
  BmpReader reader(fileName);
  const std::int64_t width = reader.width();
  const std::int64_t height = reader.height();
  red.resize(height, width);
  green.resize(height, width);
  blue.resize(height, width);
  if (width == 0 || height == 0) return;

  const std::int64_t blockRows = std::min(height, std::max<std::int64_t>(1, kBlockBytes / (width * kBytesPerPixel)));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockRows * width * kBytesPerPixel));
  std::int64_t y = height;  // rows come bottom line first
  while (const std::int64_t rows = reader.readRows(block.data(), blockRows)) {
    const std::uint8_t* p = block.data();
    for (std::int64_t k = 0; k < rows; ++k) {
      --y;
      Sample* r = red.data() + y * width;
      Sample* g = green.data() + y * width;
      Sample* b = blue.data() + y * width;
      for (std::int64_t x = 0; x < width; ++x, p += kBytesPerPixel) {
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
      }
    }
  }
}

}  // namespace

void readBmp(const std::string& fileName, Plane& red, Plane& green, Plane& blue) {
  readPlanes<double>(fileName, red, green, blue);
}

void readBmp(const std::string& fileName, BytePlane& red, BytePlane& green, BytePlane& blue) {
  readPlanes<std::uint8_t>(fileName, red, green, blue);
}

namespace {

// The header's width and height are signed 32-bit fields: a larger shape
// cannot be written.
bool shapeFits(std::int64_t width, std::int64_t height) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  return width >= 0 && height >= 0 && width <= kLargest && height <= kLargest;
}

// The bytes of the rows of a shape that fits, padding included.
std::uint64_t pixelBytes(std::int64_t width, std::int64_t height) {
  return static_cast<std::uint64_t>(stride24(width)) * static_cast<std::uint64_t>(height);
}

// The header of a 24-bit file, bottom line first. Sizes beyond 32 bits are
// stored modulo 2^32, as the format allows no more.
void writeHeaders(OutputFile& out, std::int64_t width, std::int64_t height) {
  const auto imageSize = static_cast<std::uint32_t>(pixelBytes(width, height));
  std::uint8_t headers[kFileHeaderSize + kInfoHeaderSize] = {};
  std::uint8_t* fileHeader = headers;
  std::uint8_t* infoHeader = headers + kFileHeaderSize;
  fileHeader[0] = 'B';
  fileHeader[1] = 'M';
  storeU32(fileHeader + 2, imageSize + kPixelOffset);
  storeU32(fileHeader + 10, kPixelOffset);
  storeU32(infoHeader + 0, kInfoHeaderSize);
  storeU32(infoHeader + 4, static_cast<std::uint32_t>(width));
  storeU32(infoHeader + 8, static_cast<std::uint32_t>(height));
  storeU16(infoHeader + 12, 1);
  storeU16(infoHeader + 14, 24);
  storeU32(infoHeader + 20, imageSize);
  out.write(headers, sizeof headers);
}

// Checked before the output is opened, so a refused shape touches no file.
const std::string& checkedShape(const std::string& fileName, std::int64_t width, std::int64_t height) {
  if (!shapeFits(width, height)) throw Refused(Refusal::ShapeTooLarge);
  return fileName;
}

}  // namespace

BmpWriter::BmpWriter(const std::string& fileName, std::int64_t width, std::int64_t height)
    : ImageWriter(ImageFormat::Bmp, PixelLayout{}, RowOrder::BottomLineFirst),
      out_(checkedShape(fileName, width, height)),
      width_(width),
      height_(height) {
  writeHeaders(out_, width_, height_);
  const std::int64_t stride = stride24(width_);
  // Pad bytes are zero; rows without any go to the file as the caller made them.
  // An image without rows needs no row, however wide its header says it is.
  if (height_ > 0 && stride != width_ * kBytesPerPixel) padded_.assign(static_cast<std::size_t>(stride), 0);
}

bool BmpWriter::setOrder(RowOrder order) {
  if (order != order_ && rowsWritten_ == 0) {
    order_ = order;
    if (order_ == RowOrder::TopLineFirst && !out_.seekable() && height_ > 0) {
      held_.assign(static_cast<std::size_t>(pixelBytes(width_, height_)), 0);
    }
  }
  return order == order_;
}

void BmpWriter::writeRowsDownwards(const std::uint8_t* rows, std::int64_t count) {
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

void BmpWriter::writeRows(const std::uint8_t* rows, std::int64_t count) {
  if (count > height_ - rowsWritten_) throw Refused(Refusal::ShapeMismatch);
  if (order_ == RowOrder::TopLineFirst) {
    if (width_ > 0 && count > 0) writeRowsDownwards(rows, count);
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

void BmpWriter::finish() {
  // Rows of no columns hold no bytes, so an image without columns is complete
  // with its headers alone.
  if (rowsWritten_ != height_ && width_ != 0) throw Refused(Refusal::WriteFailed);
  if (!held_.empty()) out_.write(held_.data(), held_.size());
  out_.commit();
}

}  // namespace tint
