/*
 * Fits an image header to what the chosen format can store, then passes rows to that format's
 * encoder while counting them. A createImage overload first has storedHeader narrow the header,
 * then builds an ImageWriter on a file it opens or on the caller's sink. The row order is settled
 * before the first row, writeRows follows as often as needed, and finish ends the stream and
 * commits the file. The running row count guards all three steps.
 */
#include "image/writer.h"

#include <string>
#include <utility>

#include "image/profile.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// Why a format cannot carry the profile; empty when it can. The writers
// write RGB, which only a profile of RGB data describes.
std::string whyNotCarried(const ImageFormat& format, const std::string& profile) {
  const std::uint64_t most = format.limits.largestProfile;
  const std::string file = "a " + std::string(format.name);
  if (most == 0) return file + " file holds none";
  const std::string misfit = profileMisfit(profile, false, "the output is");
  if (!misfit.empty()) return misfit;
  if (profile.size() > most) return file + " file holds one of at most " + std::to_string(most) + " bytes";
  return std::string();
}

// The metadata a format holds, of what it is given.
ImageMetadata storedMetadata(const MetadataLimits& limits, ImageMetadata metadata) {
  // An oversized block is dropped whole, since a truncated one would be unreadable; one of exactly
  // the limit stays.
  if (metadata.exif.size() > limits.largestExif) metadata.exif.clear();
  if (metadata.xmp.size() > limits.largestXmp) metadata.xmp.clear();
  if (!limits.resolution) metadata.resolution = Resolution{};
  return metadata;
}

}  // namespace

std::string profileLeftOutSentence(std::size_t bytes, const std::string& why) {
  return "the ICC profile (" + std::to_string(bytes) + " bytes) is left out: " + why;
}

ImageHeader storedHeader(const ImageFormat& format, const ImageHeader& header, std::vector<std::string>* leftOut) {
  const FormatLimits& limits = format.limits;
  // Both ends are included: WebP's limits of 1 to 16383 accept a side of 16383 and refuse 0 or
  // 16384.
  const auto fits = [&](std::int64_t side) { return side >= limits.smallestSide && side <= limits.largestSide; };
  if (!fits(header.width) || !fits(header.height)) {
    throw Refused(Refusal::UnstorableShape, std::string(format.name) + " holds images of " +
                                                std::to_string(limits.smallestSide) + " to " +
                                                std::to_string(limits.largestSide) + " pixels a side");
  }
  ImageHeader stored = header;
  // The caller's rows must match this narrowed layout, because writeRows passes them on
  // unconverted: 16-bit input to an 8-bit format has to be reduced beforehand.
  stored.layout.depth = limits.sixteenBits ? header.layout.depth : 8;
  stored.layout.alpha = limits.alpha && header.layout.alpha;
  stored.alphaAssociated = stored.layout.alpha && header.alphaAssociated;
  if (!stored.iccProfile.empty()) {
    const std::string why = whyNotCarried(format, stored.iccProfile);
    if (!why.empty()) {
      // The sentence quotes the profile's size, so it is made before the profile is cleared.
      if (leftOut != nullptr) leftOut->push_back(profileLeftOutSentence(stored.iccProfile.size(), why));
      stored.iccProfile.clear();
    }
  }
  stored.metadata = storedMetadata(limits.metadata, std::move(stored.metadata));
  return stored;
}

ImageWriter::ImageWriter(const ImageFormat& format, const ImageHeader& stored, std::vector<std::string> leftOut,
                         ByteSink& sink, std::unique_ptr<OutputFile> file)
    : format_(format),
      leftOut_(std::move(leftOut)),
      file_(std::move(file)),
      width_(stored.width),
      height_(stored.height),
      layout_(stored.layout),
      encoder_(format.encoder(sink, stored)) {}

bool ImageWriter::setOrder(RowOrder order) {
  // Once rows are written the order is fixed, and the answer only tells whether the encoder
  // already uses the one asked for.
  if (rowsWritten_ == 0) return encoder_->setOrder(order);
  return order == encoder_->order();
}

void ImageWriter::writeRows(const std::uint8_t* rows, std::int64_t count) {
  // Comparing with the rows still due avoids a sum that could overflow: with 8 of 10 written, 2
  // pass and 3 are refused.
  if (count < 0 || count > height_ - rowsWritten_) throw Refused(Refusal::WrongRowCount);
  // Rows of no pixels hold no bytes: the encoder never sees them.
  if (count > 0 && width_ > 0) encoder_->encodeRows(rows, count);
  rowsWritten_ += count;
}

void ImageWriter::finish() {
  // An image without columns is complete without its rows, which hold nothing.
  if (rowsWritten_ != height_ && width_ != 0) throw Refused(Refusal::WrongRowCount);
  // The encoder may still write or throw here, so the commit comes last and a failed encoding
  // never reaches it.
  encoder_->finish();
  if (file_) file_->commit();
}

bool ImageWriter::writesInto(const std::string& inputName) const {
  return file_ != nullptr && file_->writesInto(inputName);
}

std::vector<std::string> ImageWriter::leftOut() const {
  std::vector<std::string> all = leftOut_;
  all.insert(all.end(), encoder_->leftOut().begin(), encoder_->leftOut().end());
  return all;
}

std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageHeader& header) {
  return createImage(fileName, outputFormatOf(fileName), header);
}

std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageFormat& format,
                                         const ImageHeader& header) {
  std::vector<std::string> leftOut;
  const ImageHeader stored = storedHeader(format, header, &leftOut);  // before the output is opened
  auto file = std::make_unique<OutputFile>(fileName);
  // Taken before the pointer is moved: arguments are evaluated in no fixed order, so dereferencing
  // it within the call might find it null.
  ByteSink& sink = *file;
  return std::unique_ptr<ImageWriter>(new ImageWriter(format, stored, std::move(leftOut), sink, std::move(file)));
}

std::unique_ptr<ImageWriter> createImage(ByteSink& sink, const ImageFormat& format, const ImageHeader& header) {
  std::vector<std::string> leftOut;
  const ImageHeader stored = storedHeader(format, header, &leftOut);
  // With no file, finish commits nothing; the sink must outlive the writer, whose encoder may hold
  // a reference to it.
  return std::unique_ptr<ImageWriter>(new ImageWriter(format, stored, std::move(leftOut), sink, nullptr));
}

}  // namespace tint
