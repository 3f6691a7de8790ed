#include "image/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/input.h"
#include "refusal/refusal.h"

namespace tint {

void checkFileHolds(std::uint64_t decodedBytes, std::uint64_t fileBytes, std::uint64_t expansion) {
  // fileBytes × expansion cannot overflow for any real file; the division
  // keeps the comparison exact whatever the figures.
  if (decodedBytes / expansion > fileBytes) throw Refused(Refusal::PixelsOutsideFile);
}

namespace {

// An ICC profile's header is 128 bytes; bytes 16 to 19 name the colour
// space of the data it describes.
constexpr std::size_t kProfileHeader = 128;

// The colour space a profile's header names, for people: "grey", "RGB",
// "CMYK", ...
std::string colourSpaceName(const std::string& profile) {
  const std::string signature = profile.substr(16, 4);
  if (signature == "GRAY") return "grey";
  std::string name;
  for (const char c : signature) {
    if (c < 0x21 || c > 0x7E) {
      if (c == ' ') continue;
      return "an unknown colour space's";
    }
    name += c;
  }
  return name.empty() ? "an unknown colour space's" : name;
}

}  // namespace

void ImageReader::takeIccProfile(std::string profile, bool greyData) {
  if (profile.empty()) return;
  if (profile.size() < kProfileHeader) {
    leaveIccProfileOut("it has " + std::to_string(profile.size()) + " bytes, fewer than an ICC profile's header");
    return;
  }
  const bool fits = profile.compare(16, 4, greyData ? "GRAY" : "RGB ") == 0;
  if (!fits) {
    leaveIccProfileOut("it describes " + colourSpaceName(profile) + " data, and the pixels are " +
                       (greyData ? "grey" : "RGB"));
    return;
  }
  iccProfile_ = std::move(profile);
}

void ImageReader::leaveIccProfileOut(std::string reason) {
  iccProfile_.clear();
  iccProfileLeftOut_ = true;
  iccProfileLeftOutReason_ = std::move(reason);
}

std::uint8_t* WholeImage::take(std::int64_t rowBytes, std::int64_t height) {
  rows_.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
  rowBytes_ = rowBytes;
  height_ = height;
  taken_ = true;
  return rows_.data();
}

std::int64_t WholeImage::handOut(std::uint8_t* out, std::int64_t count) {
  const std::int64_t rows = std::min(count, height_ - next_);
  if (rows <= 0) return 0;
  std::memcpy(out, rows_.data() + static_cast<std::size_t>(next_ * rowBytes_),
              static_cast<std::size_t>(rows * rowBytes_));
  next_ += rows;
  if (next_ == height_) rows_ = std::vector<std::uint8_t>();
  return rows;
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
