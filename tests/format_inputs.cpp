// The sample's two images in PNG, TIFF, JPEG and WebP files of 8 and 16 bits,
// made with libpng, libtiff, libjpeg and libwebp directly (the tests'
// encoders), as inputs
// that the Linux and the Windows programs must turn into the same bytes
// (same_output_test.sh):
//
//   format_inputs DIR
//
// reads DIR/ref.bmp and DIR/obj.bmp and writes beside each, NAME.bmp:
//   NAME.png     8-bit RGB
//   NAME-16.png  16-bit RGBA, its alpha a gradient, with an RGB ICC profile
//                when icc-profiles-free is installed
//   NAME.tif     8-bit RGB, LZW
//   NAME-16.tif  16-bit RGB, Deflate with the horizontal predictor, planar
//   NAME-16a.tif 16-bit RGBA, its alpha the gradient, stored associated
//                (the colours multiplied by it, rounded down)
//   NAME.jpg     8-bit YCbCr, libjpeg's defaults (4:2:0) at quality 90
//   NAME.webp    lossy, libwebp's defaults at quality 90
//   NAME-meta.jpg, .tif, .png (16-bit), .webp: the same with metadata: a
//                camera's EXIF (in the TIFF file, its own tags and EXIF and
//                GPS directories), an XMP packet, a resolution
// A 16-bit sample is its byte times 256 plus a low byte that changes from
// pixel to pixel, so that 16-bit results are not those of 8 bits; 0 and 255
// become 0 and 65535, so that the mask colour stays the mask colour.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>

#include "encoders.h"
#include "image/load.h"

namespace {

using namespace testing_support;

Samples samplesOf(const tint::ByteImage& image, int depth, bool alpha) {
  Samples s;
  s.width = static_cast<int>(image.width());
  s.height = static_cast<int>(image.height());
  s.channels = alpha ? 4 : 3;
  s.depth = depth;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t rgb[3] = {image.red(y, x), image.green(y, x), image.blue(y, x)};
      for (int c = 0; c < 3; ++c) {
        const unsigned v = rgb[c];
        const unsigned low = static_cast<unsigned>(x * 37 + y * 11 + c * 101) & 0xFFu;
        const unsigned word = v == 0 ? 0 : v == 255 ? 65535 : v << 8 | low;
        s.values.push_back(static_cast<std::uint16_t>(depth == 16 ? word : v));
      }
      if (alpha) s.values.push_back(static_cast<std::uint16_t>((x * 65535) / std::max(s.width - 1, 1)));
    }
  }
  return s;
}

void writeFormats(const std::string& stem) {
  // The sample is 8-bit BMP.
  const tint::ByteImage image = std::get<tint::ByteImage>(tint::readImage(stem + ".bmp"));

  writePngFile(stem + ".png", samplesOf(image, 8, false));
  PngOptions png16;
  png16.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  png16.iccProfile = rgbProfileBytes();
  writePngFile(stem + "-16.png", samplesOf(image, 16, true), png16);

  TiffOptions tiff8;
  tiff8.compression = COMPRESSION_LZW;
  tiff8.rowsPerStrip = 16;
  writeTiffFile(stem + ".tif", samplesOf(image, 8, false), tiff8);
  TiffOptions tiff16;
  tiff16.compression = COMPRESSION_ADOBE_DEFLATE;
  tiff16.predictor = PREDICTOR_HORIZONTAL;
  tiff16.planar = true;
  tiff16.rowsPerStrip = 16;
  writeTiffFile(stem + "-16.tif", samplesOf(image, 16, false), tiff16);
  // Its colours premultiplied by the alpha gradient, stored associated.
  Samples associated = samplesOf(image, 16, true);
  for (std::size_t p = 0; p < associated.values.size(); p += 4) {
    for (std::size_t c = p; c < p + 3; ++c) {
      associated.values[c] =
          static_cast<std::uint16_t>(std::uint32_t{associated.values[c]} * associated.values[p + 3] / 65535);
    }
  }
  TiffOptions tiff16a;
  tiff16a.extraSample = EXTRASAMPLE_ASSOCALPHA;
  writeTiffFile(stem + "-16a.tif", associated, tiff16a);

  JpegOptions jpeg;
  jpeg.quality = 90;
  writeJpegFile(stem + ".jpg", samplesOf(image, 8, false), jpeg);

  writeWebpFile(stem + ".webp", samplesOf(image, 8, false), WebpOptions{});

  // The same with a camera's and an editor's metadata.
  const std::string xmp = xmpPacket("tint sample");
  JpegOptions jpegMeta = jpeg;
  jpegMeta.jfif = false;
  jpegMeta.exif = cameraExif(true);
  jpegMeta.xmp = xmp;
  writeJpegFile(stem + "-meta.jpg", samplesOf(image, 8, false), jpegMeta);
  TiffOptions tiffMeta = tiff8;
  tiffMeta.camera = true;
  tiffMeta.xmp = xmp;
  writeTiffFile(stem + "-meta.tif", samplesOf(image, 8, false), tiffMeta);
  PngOptions pngMeta;
  pngMeta.exif = cameraExif(false);
  pngMeta.xmp = xmp;
  pngMeta.pixelsPerMetre = 11811;
  writePngFile(stem + "-meta.png", samplesOf(image, 16, false), pngMeta);
  WebpOptions webpMeta;
  webpMeta.exif = cameraExif(false);
  webpMeta.xmp = xmp;
  writeWebpFile(stem + "-meta.webp", samplesOf(image, 8, false), webpMeta);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: format_inputs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    writeFormats(dir + "/ref");
    writeFormats(dir + "/obj");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "format_inputs: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "format_inputs: cannot read the sample in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
