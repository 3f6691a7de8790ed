// Image files written by their name, a block of rows at a time.
//
// The output name's extension, in any case, picks the format (formats.h:
// outputFormatOf); a name that asks for none is the first format's, BMP.
// The part every format shares is here, once: the shape is checked against
// the format's limits before the output is opened (a refused shape touches
// no file), the rows are counted, and at finish() the format's encoder
// ends its file and the output is committed. The format's own part is an
// ImageEncoder, writing into a ByteSink: the OutputFile of the name, which
// is replaced whole at finish() or not at all, or a sink the caller holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/formats.h"
#include "image/metadata.h"
#include "image/rows.h"
#include "platform/output.h"
#include "platform/sink.h"

namespace tint {

// What is to be written: the facts a file's header holds.
struct ImageHeader {
  ImageHeader() = default;
  ImageHeader(std::int64_t width_, std::int64_t height_, PixelLayout layout_, std::string iccProfile_ = std::string(),
              ImageMetadata metadata_ = ImageMetadata())
      : width(width_),
        height(height_),
        layout(layout_),
        iccProfile(std::move(iccProfile_)),
        metadata(std::move(metadata_)) {}

  std::int64_t width = 0;
  std::int64_t height = 0;
  // The image's depth and alpha. A format that holds less takes less
  // (formats.h, FormatLimits): 8-bit rows for 16-bit ones, none of the
  // alpha where it holds none.
  PixelLayout layout;
  // An ICC profile to embed where the format holds one, its bytes
  // unchanged; empty for none. Only a profile of RGB data describes what
  // the writers write: one of another colour space (a grey file's) is left
  // out, and so is one larger than the format holds or that its library
  // refuses to write (ImageWriter::leftOut says which and why).
  std::string iccProfile;
  // EXIF, XMP and resolution to store where the format holds them, as they
  // are; what it cannot hold is left out (formats.h, MetadataLimits).
  ImageMetadata metadata;
  // The alpha is to be stored associated (premultiplied, alpha.h) where
  // the format can store it so (TIFF); the rows carry it unassociated, as
  // every other format stores it.
  bool alphaAssociated = false;
  // A picture made to be looked at rather than kept (tintcheck's error
  // map): a format may then trade size for speed (png.h, tiff.h).
  bool diagnostic = false;
};

// A format's part of writing a file: it takes the rows, in its order, and
// writes the file's bytes into the sink it was made with. The rows it is
// given are never more than the header's height, and all of them before
// finish() (ImageWriter sees to it).
class ImageEncoder {
 public:
  virtual ~ImageEncoder() = default;
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  // The order the rows come in: top line first, unless the encoder takes
  // the other too and was asked for it (setOrder, before the first rows).
  RowOrder order() const { return order_; }
  virtual bool setOrder(RowOrder order) { return order == order_; }
  // `count` rows of at least one pixel, continuing from the last (count ×
  // width × the stored layout's bytesPerPixel() bytes).
  virtual void encodeRows(const std::uint8_t* rows, std::int64_t count) = 0;
  // Every row given: writes what is left of the file.
  virtual void finish() = 0;

  // What of the header the encoder left out, as ImageWriter::leftOut says.
  const std::vector<std::string>& leftOut() const { return leftOut_; }

 protected:
  ImageEncoder() = default;
  // Notes that something of the header is left out; `sentence` as
  // ImageWriter::leftOut says.
  void leaveOut(std::string sentence) { leftOut_.push_back(std::move(sentence)); }

  RowOrder order_ = RowOrder::TopLineFirst;

 private:
  std::vector<std::string> leftOut_;
};

// An encoder of one format made for a sink and a header: the record's
// `encoder` (formats.h).
template <class Encoder>
std::unique_ptr<ImageEncoder> encoderOf(ByteSink& sink, const ImageHeader& header) {
  return std::make_unique<Encoder>(sink, header);
}

class ImageWriter final {
 public:
  const ImageFormat& format() const { return format_; }
  // The layout of the rows writeRows takes: the header's, as the format
  // stores it (storedHeader).
  PixelLayout layout() const { return layout_; }
  // The order it takes rows in: BMP's bottom line first unless asked
  // otherwise, top line first for the other formats.
  RowOrder order() const { return encoder_->order(); }
  // Takes the rows in `order`; call before the first writeRows. False when
  // the writer cannot: only a BMP writer takes both. Throws
  // Refused(MemoryLimit) when that order makes it hold the whole file (a
  // BMP top line first into a pipe) and that needs more than the memory
  // limit (platform/memorylimit.h).
  bool setOrder(RowOrder order);

  // Appends `count` rows, continuing from the last (count × width ×
  // layout().bytesPerPixel() bytes). Throws Refused(WrongRowCount) when the
  // image has fewer rows left, and what the encoder and the output throw.
  void writeRows(const std::uint8_t* rows, std::int64_t count);
  // Ends the file and replaces the output with it. Throws
  // Refused(WrongRowCount) when a row is missing, WriteFailed when anything
  // failed to reach the file.
  void finish();
  // True when the rows must not be written while the file inputName names
  // is still being read (see OutputFile::writesInto); never for a sink the
  // caller holds.
  bool writesInto(const std::string& inputName) const;

  // What of the header the file will not hold, each a sentence for people
  // about the output ("the ICC profile (20000604 bytes) is left out: a JPEG
  // file holds one of at most 16707345 bytes"): a profile the format holds
  // none of, one of other data than RGB, one larger than the format holds
  // (formats.h), one the format's library refuses to write. The pixels are
  // written all the same; a program says these to its user.
  std::vector<std::string> leftOut() const;

 private:
  friend std::unique_ptr<ImageWriter> createImage(const std::string&, const ImageFormat&, const ImageHeader&);
  friend std::unique_ptr<ImageWriter> createImage(ByteSink&, const ImageFormat&, const ImageHeader&);
  ImageWriter(const ImageFormat& format, const ImageHeader& stored, std::vector<std::string> leftOut, ByteSink& sink,
              std::unique_ptr<OutputFile> file);

  const ImageFormat& format_;
  std::vector<std::string> leftOut_;  // by storedHeader
  std::unique_ptr<OutputFile> file_;  // the output of the name, committed at finish(); null for a caller's sink
  std::int64_t width_;
  std::int64_t height_;
  PixelLayout layout_;
  std::int64_t rowsWritten_ = 0;
  std::unique_ptr<ImageEncoder> encoder_;  // after file_, which it writes into: destroyed first
};

// The header as `format` stores it: its layout reduced to what the format
// holds, a profile and metadata it cannot carry left out (and said in `leftOut`, when
// given, as ImageWriter::leftOut says). Throws Refused(UnstorableShape),
// with a sentence naming the format's sides, when the shape is outside the
// format's limits.
ImageHeader storedHeader(const ImageFormat& format, const ImageHeader& header,
                         std::vector<std::string>* leftOut = nullptr);

// "the ICC profile (BYTES bytes) is left out: WHY": how a writer says it
// left a profile out (leftOut), for the encoders that find a reason of
// their own.
std::string profileLeftOutSentence(std::size_t bytes, const std::string& why);

// Opens a writer of the format the name asks for. Throws Refused: the
// shape's refusal (storedHeader) before the output is opened, then
// whatever OutputFile and the encoder throw.
std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageHeader& header);
// The same in a format given explicitly, whatever the name.
std::unique_ptr<ImageWriter> createImage(const std::string& fileName, const ImageFormat& format,
                                         const ImageHeader& header);
// The same into a sink the caller holds, which has the whole file once
// finish() returns.
std::unique_ptr<ImageWriter> createImage(ByteSink& sink, const ImageFormat& format, const ImageHeader& header);

}  // namespace tint
