/*
 * Gives a refusal its text for people. A sentence passed at the throw is kept in a shared constant
 * string, and what() prefers it; without one, what() falls back on refusalText, which maps each
 * reason to a string literal. Both texts read on from a file's name that the caller puts in front.
 */
#include "refusal/refusal.h"

#include <utility>

namespace tint {

// The string is allocated here, so unlike the constructor from a reason alone this one may throw
// std::bad_alloc.
Refused::Refused(Refusal reason, std::string detail)
    : reason_(reason), detail_(std::make_shared<const std::string>(std::move(detail))) {}

const char* Refused::what() const noexcept {
  // detail_ is null after the constructor from a reason alone, and an empty sentence counts as
  // none. The pointer returned stays valid while this exception or a copy of it lives, since
  // copies share the string.
  return detail_ != nullptr && !detail_->empty() ? detail_->c_str() : refusalText(reason_);
}

const char* refusalText(Refusal reason) noexcept {
  // There is no default label, so a compiler that warns of unhandled enumerators can point out a
  // reason added without its text.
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
      return "a negative width, or a height that cannot be represented";
    case Refusal::UnknownLength:
      return "its length is unknown, so its pixel rows cannot be checked";
    case Refusal::PixelsOutsideFile:
      return "it claims more pixels than the file can hold";
    case Refusal::TruncatedPixels:
      return "a pixel row could not be read whole";
    case Refusal::ShapeMismatch:
      return "planes of different shapes";
    case Refusal::WrongRowCount:
      return "more or fewer rows were written than the image has";
    case Refusal::SmallerThanReference:
      return "the object image is smaller than the reference";
    case Refusal::CannotCreate:
      return "cannot be created or opened for writing";
    case Refusal::WriteFailed:
      return "writing it failed";
    case Refusal::NoColourTransform:
      return "the colour conversion to CIELAB could not be built";
    case Refusal::CannotFit:
      return "cannot fit the model";
    case Refusal::BadArgument:
      return "an argument the program does not take";
    case Refusal::NotAnImage:
      return "it is not an image file of a format read";
    case Refusal::DamagedImage:
      return "the image is damaged";
    case Refusal::UnsupportedColourSpace:
      return "its colour space is neither grey nor RGB";
    case Refusal::UnsupportedCompression:
      return "compressed other than by LZW, Deflate or PackBits";
    case Refusal::UnsupportedSampleDepth:
      return "its samples are of neither 8 nor 16 bits";
    case Refusal::UnsupportedLayout:
      return "its samples are other than grey or RGB and one alpha channel, or it has several frames";
    case Refusal::UnstorableShape:
      return "the output format cannot hold an image of this shape";
    case Refusal::UnusableProfile:
      return "the embedded colour profile cannot be used";
    case Refusal::MemoryLimit:
      return "it needs more memory than the limit allows (TINT_MEMORY_LIMIT)";
  }
  // Reached by a value that is none of the enumerators, such as one made by a cast; it keeps the
  // result from being null.
  return "refused";
}

}  // namespace tint
