#include "image/reader.h"

#include <utility>

#include "image/bmp.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/tiff.h"
#include "platform/files.h"
#include "refusal/refusal.h"

namespace tint {

std::uint64_t inputLength(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.clear();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) throw Refused(Refusal::UnknownLength);
  return static_cast<std::uint64_t>(end);
}

void checkFileHolds(std::uint64_t decodedBytes, std::uint64_t fileBytes, std::uint64_t expansion) {
  // fileBytes × expansion cannot overflow for any real file; the division
  // keeps the comparison exact whatever the figures.
  if (decodedBytes / expansion > fileBytes) throw Refused(Refusal::PixelsOutsideFile);
}

std::unique_ptr<ImageReader> openImage(const std::string& fileName) {
  std::ifstream in = openInput(fileName);
  std::uint8_t first[8] = {};
  in.read(reinterpret_cast<char*>(first), sizeof first);
  const auto got = static_cast<std::size_t>(in.gcount());
  in.clear();
  in.seekg(0, std::ios::beg);
  // The BMP reader makes its own checks, of a file of any length, exactly
  // as when it is asked for directly.
  if (got >= 2 && first[0] == 'B' && first[1] == 'M') return std::make_unique<BmpReader>(std::move(in));
  if (isPngSignature(first, got)) {
    const std::uint64_t length = inputLength(in);
    return openPng(std::move(in), length);
  }
  if (isTiffSignature(first, got)) {
    const std::uint64_t length = inputLength(in);
    return openTiff(std::move(in), length, fileName);
  }
  if (isJpegSignature(first, got)) {
    const std::uint64_t length = inputLength(in);
    return openJpeg(std::move(in), length);
  }
  throw Refused(Refusal::NotAnImage);
}

}  // namespace tint
