#include "image/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/exif.h"
#include "image/profile.h"
#include "platform/input.h"
#include "refusal/refusal.h"

namespace tint {

void checkFileHolds(std::uint64_t decodedBytes, std::uint64_t fileBytes, std::uint64_t expansion) {
  // fileBytes × expansion cannot overflow for any real file; the division
  // keeps the comparison exact whatever the figures.
  if (decodedBytes / expansion > fileBytes) throw Refused(Refusal::PixelsOutsideFile);
}

void ImageReader::takeMetadata(ImageMetadata found) {
  if (found.xmp.size() > kLargestMetadata) found.xmp.clear();
  if (!found.exif.empty()) {
    const ExifFacts facts = readExif(found.exif);
    if (!facts.readable) found.exif.clear();
    if (!found.resolution.known()) found.resolution = facts.resolution;
  }
  metadata_ = std::move(found);
}

void ImageReader::takeIccProfile(std::string profile, bool greyData) {
  if (profile.empty()) return;
  std::string misfit = profileMisfit(profile, greyData, "the pixels are");
  if (misfit.empty()) {
    iccProfile_ = std::move(profile);
  } else {
    leaveIccProfileOut(std::move(misfit));
  }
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
  // The reader reads from the start. A pipe goes back this far (its first
  // bytes are still in InputFile's buffer), and is kept whole once the
  // reader asks for its length; a source that cannot go back is refused.
  if (!source->seek(0)) throw Refused(Refusal::UnknownLength);
  const ImageFormat* format = formatOfContent(first, got);
  if (format == nullptr) throw Refused(Refusal::NotAnImage, notAnImageText());
  return format->open(std::move(source));
}

}  // namespace tint
