#include "image/reader.h"

#include <utility>

#include "platform/input.h"
#include "refusal/refusal.h"

namespace tint {

void checkFileHolds(std::uint64_t decodedBytes, std::uint64_t fileBytes, std::uint64_t expansion) {
  // fileBytes × expansion cannot overflow for any real file; the division
  // keeps the comparison exact whatever the figures.
  if (decodedBytes / expansion > fileBytes) throw Refused(Refusal::PixelsOutsideFile);
}

std::unique_ptr<ImageReader> openImage(const std::string& fileName) {
  return openImage(std::make_unique<InputFile>(fileName));
}

std::unique_ptr<ImageReader> openImage(std::unique_ptr<ByteSource> source) {
  std::uint8_t first[kFirstBytes] = {};
  const std::size_t got = source->read(first, sizeof first);
  // A source that cannot go back (a pipe) has its length refused by the
  // reader; read from the start as the reader reads it.
  if (!source->seek(0)) throw Refused(Refusal::UnknownLength);
  const ImageFormat* format = formatOfContent(first, got);
  if (format == nullptr) throw Refused(Refusal::NotAnImage, notAnImageText());
  return format->open(std::move(source));
}

}  // namespace tint
