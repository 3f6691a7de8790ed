#include "model/maskimage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include "image/reader.h"
#include "model/model.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// Rows are read in blocks of about this many bytes.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

// "W × H", in UTF-8.
std::string size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " \xC3\x97 " + std::to_string(height);
}

// True when the colour samples of the pixel at p (blue, green, red, in
// the reader's layout) are all zero.
template <class Sample>
bool black(const std::uint8_t* p) {
  Sample s[3];
  std::memcpy(s, p, sizeof s);
  return s[0] == 0 && s[1] == 0 && s[2] == 0;
}

// Reads every row the reader has left (top line first), painting the
// object's pixel of each black mask pixel within width × height.
template <class Sample>
void paintMasked(ImageReader& reader, ImageOf<Sample>& object, std::int64_t width, std::int64_t height) {
  const PixelLayout layout = reader.layout();
  const std::int64_t pixelBytes = layout.bytesPerPixel();
  const std::int64_t rowBytes = reader.width() * pixelBytes;
  if (rowBytes == 0) return;  // no pixels: nothing to read, and the reference has none either
  const std::int64_t blockRows = std::clamp<std::int64_t>(kBlockBytes / rowBytes, 1, reader.height());
  // Samples in a vector of 16-bit words, so that 16-bit samples are aligned.
  std::vector<std::uint16_t> block(static_cast<std::size_t>((blockRows * rowBytes + 1) / 2));
  auto* const bytes = reinterpret_cast<std::uint8_t*>(block.data());
  const bool wide = layout.depth == 16;
  constexpr std::array<Sample, 3> green = maskColour<Sample>();
  std::int64_t y = 0;
  while (const std::int64_t rows = reader.readRows(bytes, blockRows)) {
    for (std::int64_t k = 0; k < rows && y < height; ++k, ++y) {
      const std::uint8_t* p = bytes + k * rowBytes;
      for (std::int64_t x = 0; x < width; ++x, p += pixelBytes) {
        if (wide ? black<std::uint16_t>(p) : black<std::uint8_t>(p)) {
          object.red(y, x) = green[0];
          object.green(y, x) = green[1];
          object.blue(y, x) = green[2];
        }
      }
    }
  }
}

}  // namespace

void applyMaskImage(const std::string& fileName, SamplePair& images) {
  const std::unique_ptr<ImageReader> reader = openImage(fileName);
  const std::int64_t width = std::visit([](const auto& im) -> std::int64_t { return im.width(); }, images.reference);
  const std::int64_t height = std::visit([](const auto& im) -> std::int64_t { return im.height(); }, images.reference);
  if (reader->width() < width || reader->height() < height) {
    throw Refused(Refusal::SmallerThanReference, "the mask (" + size(reader->width(), reader->height()) +
                                                     ") is smaller than the reference (" + size(width, height) + ")");
  }
  // A BMP file's rows come bottom line first unless asked otherwise.
  reader->setOrder(RowOrder::TopLineFirst);
  std::visit([&](auto& object) { paintMasked(*reader, object, width, height); }, images.object);
}

}  // namespace tint
