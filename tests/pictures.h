// Hand-made pictures shared by the tests: BMP files byte by byte, a picture
// without symmetry, images as planes, and the model applied term by term.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "image/image.h"
#include "image/load.h"
#include "model/model.h"

namespace testing_support {

struct Rgb {
  std::uint8_t r, g, b;
};

inline void putU16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

inline void putU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t getU32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The 54 bytes of the two headers with the fields a reader looks at.
inline std::string bmpHeaders(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t offBits = 54) {
  std::string h(54, '\0');
  h[0] = 'B';
  h[1] = 'M';
  putU32(h, 10, offBits);
  putU32(h, 14, 40);
  putU32(h, 18, static_cast<std::uint32_t>(width));
  putU32(h, 22, static_cast<std::uint32_t>(height));
  putU16(h, 26, 1);
  putU16(h, 28, bits);
  return h;
}

struct BmpOptions {
  bool topDown = false;        // negative height, top line first
  std::uint16_t bits = 24;     // 24 or 32
  std::string gap;             // bytes between the headers and the pixels
  std::uint8_t filler = 0xA5;  // pad bytes and the fourth byte of 32-bit pixels
};

// A whole BMP file of an image given top line first, left to right.
inline std::string makeBmp(int width, int height, const std::vector<Rgb>& pixels, const BmpOptions& o = {}) {
  const int pixelSize = o.bits / 8;
  const int stride = o.bits == 24 ? (3 * width + 3) & ~3 : 4 * width;
  std::string file =
      bmpHeaders(width, o.topDown ? -height : height, o.bits, static_cast<std::uint32_t>(54 + o.gap.size()));
  file += o.gap;
  for (int k = 0; k < height; ++k) {
    const int y = o.topDown ? k : height - 1 - k;
    std::string row(static_cast<std::size_t>(stride), static_cast<char>(o.filler));
    for (int x = 0; x < width; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
      row[static_cast<std::size_t>(pixelSize * x)] = static_cast<char>(p.b);
      row[static_cast<std::size_t>(pixelSize * x + 1)] = static_cast<char>(p.g);
      row[static_cast<std::size_t>(pixelSize * x + 2)] = static_cast<char>(p.r);
    }
    file += row;
  }
  putU32(file, 2, static_cast<std::uint32_t>(file.size()));
  return file;
}

// A small picture with no symmetry: every pixel and every channel differs, so
// a swap of red and blue, a flipped row order or a shifted column shows.
inline std::vector<Rgb> asymmetricPixels(int width, int height) {
  std::vector<Rgb> p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.push_back({static_cast<std::uint8_t>(10 + 40 * x + 3 * y), static_cast<std::uint8_t>(200 - 17 * y + x),
                   static_cast<std::uint8_t>(251 - 29 * x - 5 * y)});
    }
  }
  return p;
}

struct Image {
  tint::Plane r, g, b;
};

// The three colour planes of an image file, in any format openImage reads,
// as planes of doubles or of bytes.
template <class Plane>
void readPlanes(const std::string& path, Plane& red, Plane& green, Plane& blue) {
  using Sample = typename Plane::Scalar;
  std::visit(
      [&](const auto& im) {
        red = im.red.template cast<Sample>();
        green = im.green.template cast<Sample>();
        blue = im.blue.template cast<Sample>();
      },
      tint::readImage(path));
}

inline Image readPlanes(const std::string& path) {
  Image im;
  readPlanes(path, im.r, im.g, im.b);
  return im;
}

// A picture given top line first, left to right, as three planes of Sample.
template <class Sample>
tint::ImageOf<Sample> planesOf(int width, int height, const std::vector<Rgb>& pixels) {
  using Planes = tint::PlaneOf<Sample>;
  tint::ImageOf<Sample> im{Planes(height, width), Planes(height, width), Planes(height, width)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
      im.red(y, x) = p.r;
      im.green(y, x) = p.g;
      im.blue(y, x) = p.b;
    }
  }
  return im;
}

inline Image imageOf(int width, int height, const std::vector<Rgb>& pixels) {
  tint::ImageOf<double> planes = planesOf<double>(width, height, pixels);
  return {std::move(planes.red), std::move(planes.green), std::move(planes.blue)};
}

// The model term by term (correctPixel) at every pixel of the planes: the
// yardstick the tests hold the correction's faster forms to.
inline void correctPlanes(Image& im, const tint::CoefficientTable& table) {
  for (Eigen::Index i = 0; i < im.r.size(); ++i) {
    double out[3];
    tint::correctPixel(table, im.r.data()[i], im.g.data()[i], im.b.data()[i], out);
    im.r.data()[i] = out[0];
    im.g.data()[i] = out[1];
    im.b.data()[i] = out[2];
  }
}

}  // namespace testing_support
