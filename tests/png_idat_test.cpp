// A PNG's image data made on several cores (image/png_idat.h): the rows
// filtered as libpng filters them, the pieces joined into one zlib stream
// that decodes to the pixels, the same bytes whatever the number of cores.
#include "image/png_idat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoders.h"
#include "image/png.h"
#include "image/writer.h"
#include "platform/sink.h"
#include "platform/threads.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::PixelLayout;

std::string writtenByUs(const Samples& s) { return writtenBy(tint::kPngFormat, s, 7); }

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(bytes[at + k]);
  return v;
}

// The file's image data: its IDAT chunks' contents joined, inflated.
std::string inflatedImageData(const std::string& png, std::size_t expected) {
  std::string stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian32(png, at);
    if (png.compare(at + 4, 4, "IDAT") == 0) stream += png.substr(at + 8, length);
    at += 12 + length;
  }
  std::string data(expected + 1, '\0');
  uLongf size = static_cast<uLongf>(data.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                       static_cast<uLong>(stream.size())),
            Z_OK);
  data.resize(size);
  return data;
}

struct Shape {
  int width, height, channels, depth;
};

// Single pixels, a row, a column, and pictures of several pieces, some with
// rows longer than a piece's dictionary.
const Shape kShapes[] = {{1, 1, 3, 8},      {1, 9, 3, 8},      {9, 1, 4, 8},     {7, 5, 3, 16},
                         {120, 2300, 3, 8}, {37, 1500, 4, 16}, {5000, 40, 3, 8}, {3000, 30, 4, 16}};

TEST(PngImageData, TheRowsAreFilteredAsLibpngFiltersThemAndDecodeToThePixels) {
  ScratchDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", " +
                 std::to_string(shape.channels) + " channels of " + std::to_string(shape.depth) + " bits");
    const Samples s = mixedSamples(shape.width, shape.height, shape.channels, shape.depth);
    PngOptions o;
    o.colourType = shape.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    writePngFile(dir.file("libpng.png"), s, o);
    const std::string ours = writtenByUs(s);
    const std::size_t filtered = static_cast<std::size_t>(shape.height) *
                                 (static_cast<std::size_t>(shape.width * shape.channels * shape.depth / 8) + 1);
    const std::string data = inflatedImageData(ours, filtered);
    EXPECT_EQ(data.size(), filtered);
    EXPECT_TRUE(data == inflatedImageData(readFile(dir.file("libpng.png")), filtered));
    const Decoded back = decodeBytes(ours);
    EXPECT_EQ(back.samples, handedOut(s, shape.channels == 4, [](std::uint16_t v) { return v; }));
  }
}

// Pictures for the choice of each piece's compression: grain, where
// run-length matching is as good as level 6 and far quicker; a tile repeated
// across the picture, whose matches lie far back, where it is several times
// worse; a smooth ramp; and the tile and the grain in alternate bands of
// rows, so that pieces of one picture go each way, some of them both.
Samples pictureOf(const std::string& kind, int width, int height) {
  Samples s{width, height, 3, 8, {}};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto random = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint16_t>(state >> 56);
  };
  std::vector<std::uint16_t> tile(97 * 3);
  for (std::uint16_t& v : tile) v = random();
  for (int y = 0; y < height; ++y) {
    const bool tiled = kind == "tile" || (kind == "bands" && (y / 64) % 2 == 0);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const auto grain = static_cast<std::uint16_t>(random() % 7);
        s.values.push_back(kind == "ramp" ? static_cast<std::uint16_t>((x + 2 * y + 40 * c) % 256)
                           : tiled        ? tile[static_cast<std::size_t>((x + y) % 97 * 3 + c)]
                                          : static_cast<std::uint16_t>(100 + 20 * c + grain + (x / 16) % 9));
      }
    }
  }
  return s;
}

TEST(PngImageData, TheSameBytesOnOneCoreOrMany) {
  for (const Samples& s :
       {mixedSamples(120, 2300, 3, 8), mixedSamples(3000, 30, 4, 16), pictureOf("bands", 1500, 700)}) {
    std::string one;
    {
      const tint::PretendCores cores(1);
      one = writtenByUs(s);
    }
    for (const std::ptrdiff_t count : {2, 3, 8}) {
      const tint::PretendCores cores(count);
      EXPECT_TRUE(writtenByUs(s) == one) << count << " cores";
    }
  }
}

// Level 6 throughout, or run-length matching where it is about as small:
// never much larger than libpng's one stream at level 6.
TEST(PngImageData, EachPieceIsAboutAsSmallAsLibpngMakesIt) {
  ScratchDir dir;
  for (const std::string kind : {"grain", "tile", "ramp", "bands"}) {
    SCOPED_TRACE(kind);
    const Samples s = pictureOf(kind, 1500, 700);
    writePngFile(dir.file("libpng.png"), s, PngOptions{});
    const std::string ours = writtenByUs(s);
    const auto theirs = static_cast<double>(readFile(dir.file("libpng.png")).size());
    // At most 2 % more where the quick way is taken, and about a hundred
    // bytes a piece for the joins (Huffman codes made anew); the quick way
    // everywhere would make the tiles several times larger.
    const auto pieces = static_cast<double>(700 / tint::PngImageData::pieceRows(1500, PixelLayout{8, false}) + 1);
    EXPECT_LE(static_cast<double>(ours.size()), 1.03 * theirs + 100.0 * pieces);
    const Decoded back = decodeBytes(ours);
    EXPECT_EQ(back.samples, handedOut(s, false, [](std::uint16_t v) { return v; }));
  }
}

TEST(PngImageData, APieceIsRowsOfAbout256KiB) {
  EXPECT_EQ(tint::PngImageData::pieceRows(4000, PixelLayout{8, false}), 21);  // 12,001 bytes a row
  EXPECT_EQ(tint::PngImageData::pieceRows(1, PixelLayout{8, false}), 65536);
  EXPECT_EQ(tint::PngImageData::pieceRows(100000, PixelLayout{16, true}), 1);  // longer than a piece
}

}  // namespace
