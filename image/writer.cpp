#include "image/writer.h"

#include <string>
#include <utility>

#include "refusal/refusal.h"

namespace tint {

namespace {

// An ICC profile's header names the colour space of the data it describes
// at bytes 16 to 19; the writers write RGB.
bool describesRgb(const std::string& profile) { return profile.size() >= 20 && profile.compare(16, 4, "RGB ") == 0; }

}  // namespace

ImageHeader storedHeader(const ImageFormat& format, const ImageHeader& header) {
  const FormatLimits& limits = format.limits;
  const auto fits = [&](std::int64_t side) { return side >= limits.smallestSide && side <= limits.largestSide; };
  if (!fits(header.width) || !fits(header.height)) {
    throw Refused(Refusal::UnstorableShape, std::string(format.name) + " holds images of " +
                                                std::to_string(limits.smallestSide) + " to " +
                                                std::to_string(limits.largestSide) + " pixels a side");
  }
  ImageHeader stored = header;
  stored.layout.depth = limits.sixteenBits ? header.layout.depth : 8;
  stored.layout.alpha = limits.alpha && header.layout.alpha;
  if (!describesRgb(stored.iccProfile) || stored.iccProfile.size() > limits.largestProfile) stored.iccProfile.clear();
  return stored;
}

ImageWriter::ImageWriter(const ImageFormat& format, const ImageHeader& stored, ByteSink& sink,
                         std::unique_ptr<OutputFile> file)
    : format_(format),
      file_(std::move(file)),
      width_(stored.width),
      height_(stored.height),
      layout_(stored.layout),
      encoder_(format.encoder(sink, stored)) {}

bool ImageWriter::setOrder(RowOrder order) {
  if (rowsWritten_ == 0) return encoder_->setOrder(order);
  return order == encoder_->order();
}

void ImageWriter::writeRows(const std::uint8_t* rows, std::int64_t count) {
  if (count < 0 || count > height_ - rowsWritten_) throw Refused(Refusal::WrongRowCount);
  // Rows of no pixels hold no bytes: the encoder never sees them.
  if (count > 0 && width_ > 0) encoder_->encodeRows(rows, count);
  rowsWritten_ += count;
}

void ImageWriter::finish() {
  // An image without columns is complete without its rows, which hold nothing.
  if (rowsWritten_ != height_ && width_ != 0) throw Refused(Refusal::WrongRowCount);
  encoder_->finish();
  if (file_) file_->commit();
}

bool ImageWriter::writesInto(const std::string& inputName) const {
  return file_ != nullptr && file_->writesInto(inputName);
}

std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageHeader& header) {
  return createImage(fileName, outputFormatOf(fileName), header);
}

std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageFormat& format,
                                         const ImageHeader& header) {
  const ImageHeader stored = storedHeader(format, header);  // before the output is opened
  auto file = std::make_unique<OutputFile>(fileName);
  ByteSink& sink = *file;
  return std::unique_ptr<ImageWriter>(new ImageWriter(format, stored, sink, std::move(file)));
}

std::unique_ptr<ImageWriter> createImage(ByteSink& sink, const ImageFormat& format, const ImageHeader& header) {
  return std::unique_ptr<ImageWriter>(new ImageWriter(format, storedHeader(format, header), sink, nullptr));
}

}  // namespace tint
