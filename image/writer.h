// Image files written by their name, a block of rows at a time.
//
// The output name's extension, in any case, picks the format: .png a PNG
// file (png.h), .tif and .tiff a TIFF file (tiff.h), .jpg and .jpeg a JPEG
// file (jpeg.h); any other name, .bmp or none, the 24-bit BMP file of
// bmp.h. Every writer writes through OutputFile: the file is replaced whole
// at finish() or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/reader.h"
#include "image/rows.h"

namespace tint {

// What is to be written: the facts a file's header holds.
struct ImageHeader {
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The image's depth and alpha. A format that holds less takes less: BMP
  // and JPEG files take 8-bit rows without alpha; PNG and TIFF files take
  // the depth and the alpha given.
  PixelLayout layout;
  // An ICC profile to embed where the format holds one (PNG, TIFF, JPEG),
  // its bytes unchanged; empty for none. Only a profile of RGB data
  // describes what the writers write: one of another colour space (a grey
  // file's) is left out.
  std::string iccProfile;
};

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  ImageFormat format() const { return format_; }
  // The layout of the rows writeRows takes (see ImageHeader).
  PixelLayout layout() const { return layout_; }
  // The order it takes rows in: BMP's bottom line first unless asked
  // otherwise, top line first for the other formats.
  RowOrder order() const { return order_; }
  // Takes the rows in `order`; call before the first writeRows. False when
  // the writer cannot: only a BMP writer takes both.
  virtual bool setOrder(RowOrder order) { return order == order_; }

  // Appends `count` rows, continuing from the last (count × width ×
  // layout().bytesPerPixel() bytes).
  virtual void writeRows(const std::uint8_t* rows, std::int64_t count) = 0;
  // Replaces the file with what was written. Throws Refused(WriteFailed)
  // when a row is missing or anything failed to reach the file.
  virtual void finish() = 0;
  // True when the rows must not be written while the file inputName names
  // is still being read (see OutputFile::writesInto).
  virtual bool writesInto(const std::string& inputName) const = 0;

 protected:
  ImageWriter(ImageFormat format, PixelLayout layout, RowOrder order)
      : format_(format), layout_(layout), order_(order) {}

  ImageFormat format_;
  PixelLayout layout_;
  RowOrder order_;
};

// The format an output name asks for, by its extension (see above).
ImageFormat outputFormatOf(const std::string& fileName);

// The layout a format's writer takes for an image of `layout` (see ImageHeader).
PixelLayout storedLayout(ImageFormat format, PixelLayout layout);

// Opens a writer of the format the name asks for. Throws Refused: the
// format's refusal of the shape (ShapeTooLarge for BMP, UnstorableShape for
// the others) before the output is opened, then whatever OutputFile throws.
std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageHeader& header);
// The same in a format given explicitly, whatever the name.
std::unique_ptr<ImageWriter> createImage(const std::string& fileName, ImageFormat format, const ImageHeader& header);

}  // namespace tint
