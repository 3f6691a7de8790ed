/*
 * Turns the interleaved rows of an open reader into three separate colour planes. The overloads
 * taking a name open the file and run the hook before handing the reader on; the last one picks
 * the sample type from the layout's depth, and readPlanes then drains the reader block by block.
 */
#include "image/load.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/reader.h"

namespace tint {

namespace {

// Rows are read in blocks of about this many bytes.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

template <class Sample>
ImageOf<Sample> readPlanes(ImageReader& reader) {
  const std::int64_t width = reader.width();
  const std::int64_t height = reader.height();
  ImageOf<Sample> image{PlaneOf<Sample>(height, width), PlaneOf<Sample>(height, width), PlaneOf<Sample>(height, width)};
  // Leaving here keeps rowBytes from being zero in the division below.
  if (width == 0 || height == 0) return image;
  const int channels = reader.layout().channels();
  const std::int64_t rowBytes = width * reader.layout().bytesPerPixel();
  // At least one row, however wide, and at most the picture's height: at 3000 bytes a row, 1048576
  // / 3000 gives 349 rows.
  const std::int64_t blockRows = std::clamp<std::int64_t>(kBlockBytes / rowBytes, 1, height);
  // Bytes in a vector of the sample type, so 16-bit samples are aligned.
  std::vector<Sample> block(static_cast<std::size_t>(blockRows * width * channels));
  const bool bottomUp = reader.order() == RowOrder::BottomLineFirst;
  std::int64_t done = 0;
  while (const std::int64_t rows = reader.readRows(reinterpret_cast<std::uint8_t*>(block.data()), blockRows)) {
    const Sample* p = block.data();
    for (std::int64_t k = 0; k < rows; ++k, ++done) {
      // done runs on across blocks; in a bottom-up file of 10 rows the first one read goes to y =
      // 9.
      const std::int64_t y = bottomUp ? height - 1 - done : done;
      Sample* r = image.red.data() + y * width;
      Sample* g = image.green.data() + y * width;
      Sample* b = image.blue.data() + y * width;
      // Samples lie in the order blue, green, red; stepping by channels passes over an alpha
      // sample.
      for (std::int64_t x = 0; x < width; ++x, p += channels) {
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
      }
    }
  }
  return image;
}

}  // namespace

AnyImage readImage(const std::string& fileName) {
  return readImage(fileName, [](const ImageReader&) {});
}

AnyImage readImage(const std::string& fileName, const std::function<void(const ImageReader&)>& opened) {
  const std::unique_ptr<ImageReader> reader = openImage(fileName);
  opened(*reader);
  return readImage(*reader);
}

AnyImage readImage(ImageReader& reader) {
  if (reader.layout().depth == 16) return readPlanes<std::uint16_t>(reader);
  return readPlanes<std::uint8_t>(reader);
}

}  // namespace tint
