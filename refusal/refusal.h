// Why a step was refused. Every failure of the libraries' own making is a
// Refused carrying one of these reasons, and may carry a sentence for people
// too ("the object image (3000 × 4000) is smaller than the reference (4000 ×
// 3000)"). The libraries only throw; the program frame (frame/frame.h) alone
// turns a refusal into the user's line and an exit status.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace tint {

enum class Refusal {
  CannotOpen,            // the file could not be opened for reading
  IsDirectory,           // the name is a directory
  TruncatedHeader,       // a BMP file ends inside its two headers
  UnsupportedBitDepth,   // neither 24 nor 32 bits per pixel
  BadDimensions,         // a negative width, or a height of -2^31
  UnknownLength,         // pixel rows to read, but the file's length cannot be learned (a pipe)
  PixelsOutsideFile,     // the image claims more pixels than the file can hold (rows beyond its end, more than its
                         // compressed data can expand to)
  TruncatedPixels,       // a pixel row could not be read whole (the file shrank while being read)
  ShapeMismatch,         // the green or blue plane is smaller than the red one
  WrongRowCount,         // more rows written than the image has, or fewer by the time it is finished
  SmallerThanReference,  // an object image narrower or lower than the reference it is compared with
  CannotCreate,          // the output could not be created or opened for writing
  WriteFailed,           // a write, the flush to the device, the close or the final rename failed
  NoColourTransform,     // the colour library could not build a conversion to CIELAB
  CannotFit,             // the pixels used cannot determine the colour model
  BadArgument,           // a command-line argument that is none the program takes (a number out of range)

  // Image files, reading and writing (the formats are listed in image/formats.cpp).
  NotAnImage,              // the first bytes are those of no image format read
  DamagedImage,            // the format's library found the file damaged
  UnsupportedColourSpace,  // CMYK, YCCK, Lab, a palette TIFF, other encodings than grey and RGB
  UnsupportedCompression,  // a TIFF compressed other than by LZW, Deflate or PackBits
  UnsupportedSampleDepth,  // samples of neither 8 nor 16 bits, or not unsigned integers
  UnsupportedLayout,       // a TIFF with more extra samples than one alpha channel, an animated WebP
  UnstorableShape,         // an image the output format cannot hold: empty, or wider or higher than it allows
  UnusableProfile,  // an embedded ICC profile the colour library cannot open or convert from to CIELAB, or one the
                    // format's reader left out as damaged
  MemoryLimit,      // a step that holds a whole image would take more memory than the limit (TINT_MEMORY_LIMIT)
};

// A short fixed sentence for a reason, about the file without naming it, as
// it reads after the file's name ("ref.bmp: not a BMP file"); never null.
const char* refusalText(Refusal reason) noexcept;

class Refused : public std::exception {
 public:
  explicit Refused(Refusal reason) noexcept : reason_(reason) {}
  // With a sentence for people: English, UTF-8, no final full stop, about
  // the file rather than naming it (the frame puts the name in front).
  Refused(Refusal reason, std::string detail);

  Refusal reason() const noexcept { return reason_; }
  // The sentence given, or else the reason's fixed text; never null.
  const char* what() const noexcept override;

 private:
  Refusal reason_;
  // Shared, so that copying the exception cannot fail.
  std::shared_ptr<const std::string> detail_;
};

}  // namespace tint
