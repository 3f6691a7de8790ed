// Image files read by their content, a block of rows at a time.
//
// openImage gives the first bytes of a file to each format's content test
// (formats.h) and opens the file with the reader of the format that knows
// them. Each reader makes its checks before anything is allocated for the
// pixels, and hands the rows out in one layout (rows.h), whatever the file
// stores.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/formats.h"
#include "image/metadata.h"
#include "image/rows.h"
#include "platform/source.h"

namespace tint {

class ImageReader {
 public:
  virtual ~ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  const ImageFormat& format() const { return format_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  // The rows' depth and alpha: the file's depth (8 or 16 bits; a PNG's 1, 2
  // and 4-bit samples and palette indices come out as 8), an alpha channel
  // when the file has one (a PNG's transparency chunk counts as one; a
  // TIFF's extra sample only when it is marked as alpha).
  PixelLayout layout() const { return layout_; }
  // True when the file stores its alpha associated (premultiplied: a TIFF's
  // ExtraSamples = 1). The rows carry the colour unassociated all the same
  // (alpha.h); a writer told so stores it associated again (ImageHeader).
  bool alphaAssociated() const { return alphaAssociated_; }
  // The ICC profile embedded in the file, its bytes as stored; empty when
  // there is none, or when it is left out as below.
  const std::string& iccProfile() const { return iccProfile_; }
  // True when the file holds a profile that is left out as damaged, the
  // same in every format: one whose chunk, markers or tag are damaged (a
  // PNG's iCCP chunk with a wrong CRC or that libpng's checks refuse, a
  // JPEG's APP2 markers that do not make a whole profile, a TIFF tag whose
  // bytes lie beyond the file), and one that does not describe the pixels:
  // shorter than a profile's header, or of another colour space than the
  // file's data (a grey profile on RGB pixels, an RGB or CMYK one on grey
  // pixels). iccProfile() is then empty. Such a file still reads: its
  // pixels do not depend on the profile.
  bool iccProfileLeftOut() const { return iccProfileLeftOut_; }
  // The file's EXIF, XMP and resolution (metadata.h), as far as they can
  // be read; known once the reader is made.
  const ImageMetadata& metadata() const { return metadata_; }
  // Why the profile was left out, a sentence for people ("its iCCP chunk's
  // CRC is wrong"); empty when it was not.
  const std::string& iccProfileLeftOutReason() const { return iccProfileLeftOutReason_; }
  // True when the format's library decodes the whole image before handing
  // out the first row, and so holds it in memory (an interlaced PNG, a
  // progressive JPEG, a WebP file), once the reader has asked the memory
  // limit for it (platform/memorylimit.h: Refused(MemoryLimit) when it
  // opens the file); otherwise a reader holds a block of rows at most.
  bool holdsWholeImage() const { return holdsWholeImage_; }

  // The order the rows come in: BMP's bottom line first unless asked
  // otherwise, top line first for the other formats.
  RowOrder order() const { return order_; }
  // Hands the rows out in `order`; call before the first readRows. False
  // when the file cannot be read that way: only a BMP reader can give both.
  virtual bool setOrder(RowOrder order) { return order == order_; }

  // Reads up to `count` further rows into `out` (count × width ×
  // layout().bytesPerPixel() bytes) and returns how many it read: 0 once
  // every row has been read. Throws Refused for damage found on the way
  // (TruncatedPixels, DamagedImage); the last row of a PNG or JPEG file is
  // handed out only once the rest of the file has been checked too.
  virtual std::int64_t readRows(std::uint8_t* out, std::int64_t count) = 0;

 protected:
  ImageReader(const ImageFormat& format, std::unique_ptr<ByteSource> source)
      : format_(format), source_(std::move(source)) {}

  ByteSource& source() { return *source_; }
  // Takes the metadata a format's reader found, keeping what can be read:
  // an EXIF that libtiff cannot read, and any part larger than
  // kLargestMetadata, are left out; without a resolution of the format's
  // own, the EXIF's is taken.
  void takeMetadata(ImageMetadata found);

  // The profile a file holds, taken as iccProfile() when it describes the
  // pixels (at least a header's 128 bytes, of the colour space of the
  // file's data: grey data when `greyData`, RGB otherwise), else left out
  // with the reason. An empty one is none.
  void takeIccProfile(std::string profile, bool greyData);
  // A profile found damaged: left out, with the reason.
  void leaveIccProfileOut(std::string reason);

  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  PixelLayout layout_;
  ImageMetadata metadata_;
  bool alphaAssociated_ = false;
  bool holdsWholeImage_ = false;
  RowOrder order_ = RowOrder::TopLineFirst;

 private:
  const ImageFormat& format_;
  std::unique_ptr<ByteSource> source_;
  std::string iccProfile_;
  bool iccProfileLeftOut_ = false;
  std::string iccProfileLeftOutReason_;
};

// A reader of one format made for a source: the record's `open` (formats.h).
template <class Reader>
std::unique_ptr<ImageReader> readerOf(std::unique_ptr<ByteSource> source) {
  return std::make_unique<Reader>(std::move(source));
}

// The rows of an image that a format's library decodes whole
// (holdsWholeImage()), handed out in blocks; the memory goes with the last.
class WholeImage {
 public:
  // True once the memory has been taken (and the image decoded into it).
  bool taken() const { return taken_; }
  // Memory for `height` rows of `rowBytes` each, to decode into.
  std::uint8_t* take(std::int64_t rowBytes, std::int64_t height);
  // Copies up to `count` rows, from the first not yet handed out, into `out`;
  // returns how many: 0 once every row is out.
  std::int64_t handOut(std::uint8_t* out, std::int64_t count);

 private:
  std::vector<std::uint8_t> rows_;
  std::int64_t rowBytes_ = 0;
  std::int64_t height_ = 0;
  std::int64_t next_ = 0;
  bool taken_ = false;
};

// Opens an image file by its content (from a pipe too: InputFile keeps its
// bytes). Throws Refused: CannotOpen and IsDirectory as InputFile does,
// UnknownLength for a pipe whose bytes could not be kept, NotAnImage when
// the first bytes are no format's (its sentence names the formats read),
// and whatever the format's reader refuses.
std::unique_ptr<ImageReader> openImage(const std::string& fileName);
// The same for bytes from any source, read from its start.
std::unique_ptr<ImageReader> openImage(std::unique_ptr<ByteSource> source);

// The bound that keeps a small file from making a reader take much memory:
// a file of `fileBytes` bytes holds at most `fileBytes` × `expansion` bytes
// of decoded samples, where `expansion` is the most its compression can
// expand by (1 for stored samples, 1032 for Deflate). Throws
// Refused(PixelsOutsideFile) when `decodedBytes` is more than that.
void checkFileHolds(std::uint64_t decodedBytes, std::uint64_t fileBytes, std::uint64_t expansion);

}  // namespace tint
