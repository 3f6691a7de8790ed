#include "refusal/refusal.h"

#include <utility>

namespace tint {

Refused::Refused(Refusal reason, std::string detail)
    : reason_(reason), detail_(std::make_shared<const std::string>(std::move(detail))) {}

const char* Refused::what() const noexcept {
  return detail_ != nullptr && !detail_->empty() ? detail_->c_str() : refusalText(reason_);
}

const char* refusalText(Refusal reason) noexcept {
  switch (reason) {
    case Refusal::CannotOpen:
      return "cannot be opened for reading";
    case Refusal::IsDirectory:
      return "is a directory";
    case Refusal::TruncatedHeader:
      return "ends inside the BMP headers";
    case Refusal::UnsupportedBitDepth:
      return "neither 24 nor 32 bits per pixel";
    case Refusal::BadDimensions:
      return "negative width or unrepresentable height";
    case Refusal::UnknownLength:
      return "length unknown, pixel rows cannot be checked";
    case Refusal::PixelsOutsideFile:
      return "pixel rows lie beyond the end of the file";
    case Refusal::TruncatedPixels:
      return "a pixel row could not be read whole";
    case Refusal::ShapeMismatch:
      return "planes of different shapes";
    case Refusal::WrongRowCount:
      return "more or fewer rows written than the image has";
    case Refusal::SmallerThanReference:
      return "smaller than the reference image";
    case Refusal::CannotCreate:
      return "cannot be created or opened for writing";
    case Refusal::WriteFailed:
      return "writing failed";
    case Refusal::NoColourTransform:
      return "the colour conversion to CIELAB could not be built";
    case Refusal::NotAnImage:
      return "not an image file of a format read";
    case Refusal::DamagedImage:
      return "the image is damaged";
    case Refusal::UnsupportedColourSpace:
      return "colour space neither grey nor RGB";
    case Refusal::UnsupportedCompression:
      return "compression other than none, LZW, Deflate or PackBits";
    case Refusal::UnsupportedSampleDepth:
      return "samples of neither 8 nor 16 bits";
    case Refusal::UnsupportedLayout:
      return "samples other than grey or RGB and one alpha channel, or frames";
    case Refusal::UnstorableShape:
      return "the output format cannot hold an image of this shape";
    case Refusal::UnusableProfile:
      return "the embedded colour profile cannot be used";
  }
  return "refused";
}

}  // namespace tint
