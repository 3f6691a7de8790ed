#include "image/writer.h"

#include <cctype>

#include "image/bmp.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/tiff.h"

namespace tint {

namespace {

bool endsWith(const std::string& name, const char* extension) {
  const std::string want(extension);
  if (name.size() < want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[name.size() - want.size() + i]);
    if (std::tolower(c) != want[i]) return false;
  }
  return true;
}

// An ICC profile's header names the colour space of the data it describes
// at bytes 16 to 19; the writers write RGB.
bool describesRgb(const std::string& profile) { return profile.size() >= 20 && profile.compare(16, 4, "RGB ") == 0; }

}  // namespace

ImageFormat outputFormatOf(const std::string& fileName) {
  if (endsWith(fileName, ".png")) return ImageFormat::Png;
  if (endsWith(fileName, ".tif") || endsWith(fileName, ".tiff")) return ImageFormat::Tiff;
  if (endsWith(fileName, ".jpg") || endsWith(fileName, ".jpeg")) return ImageFormat::Jpeg;
  return ImageFormat::Bmp;
}

PixelLayout storedLayout(ImageFormat format, PixelLayout layout) {
  if (format == ImageFormat::Png || format == ImageFormat::Tiff) return layout;
  return PixelLayout{};  // 8 bits, no alpha
}

std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageHeader& header) {
  return createImage(fileName, outputFormatOf(fileName), header);
}

std::unique_ptr<ImageWriter> createImage(const std::string& fileName, ImageFormat format, const ImageHeader& header) {
  ImageHeader stored = header;
  stored.layout = storedLayout(format, header.layout);
  if (!describesRgb(stored.iccProfile)) stored.iccProfile.clear();
  switch (format) {
    case ImageFormat::Png:
      return createPng(fileName, stored);
    case ImageFormat::Tiff:
      return createTiff(fileName, stored);
    case ImageFormat::Jpeg:
      return createJpeg(fileName, stored);
    case ImageFormat::Bmp:
      break;
  }
  return std::make_unique<BmpWriter>(fileName, header.width, header.height);
}

}  // namespace tint
