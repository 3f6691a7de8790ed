#include "imageio/bmp.h"

#include <cstring>
#include <ios>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageio/files.h"

namespace tint {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

std::uint16_t loadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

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

// Both readBmp overloads: they differ only in the type a sample is stored as.
template <class Sample>
void readPlanes(const std::string& fileName, PlaneOf<Sample>& red, PlaneOf<Sample>& green, PlaneOf<Sample>& blue) {
  std::ifstream in = openInput(fileName);

  std::uint8_t fileHeader[kFileHeaderSize];
  std::uint8_t infoHeader[kInfoHeaderSize];
  if (!readExactly(in, fileHeader, sizeof fileHeader)) throw std::exception();
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw std::exception();
  if (!readExactly(in, infoHeader, sizeof infoHeader)) throw std::exception();

  const std::uint64_t pixelOffset = loadU32(fileHeader + 10);
  const std::int32_t width = loadS32(infoHeader + 4);
  const std::int32_t signedHeight = loadS32(infoHeader + 8);
  const std::uint16_t bitCount = loadU16(infoHeader + 14);

  if (bitCount != 24 && bitCount != 32) throw std::exception();
  if (width < 0 || signedHeight == std::numeric_limits<std::int32_t>::min()) throw std::exception();

  const std::int64_t columns = width;
  const std::int64_t rows = signedHeight < 0 ? -std::int64_t{signedHeight} : signedHeight;
  const bool bottomUp = signedHeight >= 0;
  const std::int64_t pixelSize = bitCount / 8;
  const std::int64_t stride = bitCount == 24 ? stride24(columns) : 4 * columns;

  // Every pixel row must lie inside the file before any memory is taken for
  // it: the planes then never hold more than a fixed multiple of the file.
  const bool hasPixels = rows > 0 && stride > 0;
  if (hasPixels) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0) throw std::exception();
    const auto length = static_cast<std::uint64_t>(end);
    if (pixelOffset > length) throw std::exception();
    if (static_cast<std::uint64_t>(rows) > (length - pixelOffset) / static_cast<std::uint64_t>(stride)) {
      throw std::exception();
    }
    in.seekg(static_cast<std::streamoff>(pixelOffset), std::ios::beg);
    if (!in) throw std::exception();
  }

  red.resize(rows, columns);
  green.resize(rows, columns);
  blue.resize(rows, columns);
  if (!hasPixels) return;

  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
  for (std::int64_t k = 0; k < rows; ++k) {
    if (!readExactly(in, row.data(), row.size())) throw std::exception();
    const std::int64_t y = bottomUp ? rows - 1 - k : k;
    Sample* r = red.data() + y * columns;
    Sample* g = green.data() + y * columns;
    Sample* b = blue.data() + y * columns;
    const std::uint8_t* p = row.data();
    for (std::int64_t x = 0; x < columns; ++x, p += pixelSize) {
      b[x] = p[0];
      g[x] = p[1];
      r[x] = p[2];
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

namespace detail {

namespace {

#if defined(__SSE2__)
// sampleToByte on two samples: clamp (maxpd gives its second operand, 0,
// for a NaN), truncate, and add one where the fraction is at least a half.
// Returns the two results in the low two 32-bit lanes.
__m128i twoToBytes(const double* p) {
  const __m128d clamped = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(p), _mm_setzero_pd()), _mm_set1_pd(255.0));
  const __m128i whole = _mm_cvttpd_epi32(clamped);
  const __m128d fraction = _mm_sub_pd(clamped, _mm_cvtepi32_pd(whole));
  // The comparison gives all ones (-1) per 64-bit lane; its low halves line
  // up with the two whole numbers, and subtracting -1 adds one.
  const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(fraction, _mm_set1_pd(0.5))), 0x08);
  return _mm_sub_epi32(whole, up);
}

// sampleToByte on sixteen consecutive samples.
void sixteenToBytes(const double* p, std::uint8_t* out) {
  __m128i quads[4];
  for (int k = 0; k < 4; ++k) quads[k] = _mm_unpacklo_epi64(twoToBytes(p + 4 * k), twoToBytes(p + 4 * k + 2));
  // Every value is 0..255, so the saturating packs change none of them.
  const __m128i bytes =
      _mm_packus_epi16(_mm_packs_epi32(quads[0], quads[1]), _mm_packs_epi32(quads[2], quads[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}
#endif

}  // namespace

void packRow(const double* red, const double* green, const double* blue, Eigen::Index width, std::uint8_t* out) {
  Eigen::Index x = 0;
#if defined(__SSE2__)
  constexpr Eigen::Index kRun = 16;
  for (; x + kRun <= width; x += kRun) {
    std::uint8_t r[kRun], g[kRun], b[kRun];
    sixteenToBytes(red + x, r);
    sixteenToBytes(green + x, g);
    sixteenToBytes(blue + x, b);
    for (Eigen::Index k = 0; k < kRun; ++k, out += 3) {
      out[0] = b[k];
      out[1] = g[k];
      out[2] = r[k];
    }
  }
#endif
  for (; x < width; ++x, out += 3) {
    out[0] = sampleToByte(blue[x]);
    out[1] = sampleToByte(green[x]);
    out[2] = sampleToByte(red[x]);
  }
}

BmpRowWriter::BmpRowWriter(const std::string& fileName, Eigen::Index width, Eigen::Index height) {
  constexpr Eigen::Index kLargest = std::numeric_limits<std::int32_t>::max();
  if (width < 0 || height < 0 || width > kLargest || height > kLargest) throw std::exception();

  out_ = openOutput(fileName);

  const std::int64_t stride = stride24(width);
  // One row buffer for all rows, pad bytes zero; an image without rows needs
  // none, however wide its header says it is.
  if (height > 0) row_.assign(static_cast<std::size_t>(stride), 0);

  // Sizes that exceed 32 bits are stored modulo 2^32, as the format allows no more.
  const auto imageSize = static_cast<std::uint32_t>(static_cast<std::uint64_t>(stride) *
                                                    static_cast<std::uint64_t>(height));
  std::uint8_t fileHeader[kFileHeaderSize] = {};
  std::uint8_t infoHeader[kInfoHeaderSize] = {};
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
  out_.write(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader);
  out_.write(reinterpret_cast<const char*>(infoHeader), sizeof infoHeader);
}

void BmpRowWriter::writeRow() {
  out_.write(reinterpret_cast<const char*>(row_.data()), static_cast<std::streamsize>(row_.size()));
}

void BmpRowWriter::finish() { finishOutput(out_); }

}  // namespace detail

}  // namespace tint
