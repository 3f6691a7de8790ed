#include "image/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "image/library_calls.h"
#include "image/png_idat.h"
#include "image/reader.h"
#include "image/writer.h"
#include "platform/memorylimit.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// What libpng said while a file was read or written: its error, kept for
// the refusal's sentence, its first warning about the profile, and whether
// it found the iCCP chunk's CRC wrong.
struct Messages {
  char error[128] = "";
  char profileWarning[128] = "";
  bool profileCrcWrong = false;
};

// libpng reports an error by calling this, which must not return: it jumps
// back to the setjmp of the call in progress (survived). The message is
// kept; nothing that can throw is done here.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp message) {
  if (auto* messages = static_cast<Messages*>(png_get_error_ptr(png))) {
    std::strncpy(messages->error, message, sizeof messages->error - 1);
  }
  png_longjmp(png, 1);
}

// A reader's warnings are not shown, but one about the iCCP chunk tells
// that libpng found the profile damaged or unfit and left it out, or that
// the chunk's CRC is wrong (which libpng lets pass for a profile):
// libpng starts the warnings it gives about a chunk with the chunk's name.
void noteProfileWarning(png_structp png, png_const_charp message) {
  if (std::strncmp(message, "iCCP", 4) != 0) return;
  auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
  if (messages->profileWarning[0] == '\0') {
    std::strncpy(messages->profileWarning, message, sizeof messages->profileWarning - 1);
  }
  if (std::strcmp(message, "iCCP: CRC error") == 0) messages->profileCrcWrong = true;
}

// A writer's warnings are not shown either; the first is kept: it says why
// libpng leaves out a profile it finds unfit (its only warning before the
// rows).
void noteFirstWarning(png_structp png, png_const_charp message) {
  auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
  if (messages->profileWarning[0] == '\0') {
    std::strncpy(messages->profileWarning, message, sizeof messages->profileWarning - 1);
  }
}

// The largest profile a PNG output carries, and the largest chunk but IDAT
// a PNG input may have: libpng's one limit on both (its default is 8 MB),
// set here explicitly, so that every profile written is read back. A
// profile's chunk holds it compressed, with its name: Deflate's worst case
// (zlib's deflateBound, 5 KiB more at 16 MiB) and a name of at most 79
// bytes fit in the margin.
constexpr std::uint64_t kLargestProfile = std::uint64_t{1} << 24;
constexpr std::uint64_t kLargestChunk = kLargestProfile + (std::uint64_t{1} << 16);

void limitChunks(png_structp png) { png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(kLargestChunk)); }

bool littleEndian() {
  const std::uint16_t one = 1;
  std::uint8_t first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The most zlib's Deflate expands data by: 258 bytes from a code of two bits.
constexpr std::uint64_t kDeflateExpansion = 1032;

void readFromSource(png_structp png, png_bytep data, std::size_t length) {
  if (!readExactly(*static_cast<ByteSource*>(png_get_io_ptr(png)), data, length)) png_error(png, "file ends early");
}

// ---------------------------------------------------------------------------
// Metadata: the EXIF in the eXIf chunk, the XMP packet in an iTXt chunk of
// this keyword, the resolution in the pHYs chunk (in pixels per metre; a
// chunk of no unit gives an aspect ratio alone). libpng reads the chunks
// before the image data, and leaves out with a warning one it finds damaged.

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

ImageMetadata metadataOf(png_structp png, png_infop info) {
  ImageMetadata metadata;
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr) {
    metadata.exif.assign(reinterpret_cast<const char*>(exif), exifLength);
  }
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count && texts != nullptr; ++i) {
    const png_text& text = texts[i];
    if (text.compression >= PNG_ITXT_COMPRESSION_NONE && std::strcmp(text.key, kXmpKeyword) == 0 &&
        text.text != nullptr) {
      metadata.xmp.assign(text.text, text.itxt_length);
      break;
    }
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // (Its numbers are PNG's, of 31 bits at most.)
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x <= PNG_UINT_31_MAX &&
      y <= PNG_UINT_31_MAX) {
    metadata.resolution = resolutionPerMetre(x, y);
  }
  return metadata;
}

// The metadata's chunks, set to be written with the header (the text and
// the EXIF are copied by libpng).
void setMetadata(png_structp png, png_infop info, const ImageMetadata& metadata) {
  if (!metadata.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(metadata.exif.data())));
  }
  if (!metadata.xmp.empty()) {
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(kXmpKeyword);
    text.text = const_cast<char*>(metadata.xmp.c_str());
    text.itxt_length = metadata.xmp.size();
    png_set_text(png, info, &text, 1);
  }
  std::uint32_t x = 0, y = 0;
  pixelsPerMetre(metadata.resolution, PNG_UINT_31_MAX, &x, &y);
  if (x > 0) png_set_pHYs(png, info, x, y, PNG_RESOLUTION_METER);
}

// The memory libpng takes while reading: no block larger than the file can
// hold at Deflate's most, as the pixels may not be. libpng takes a chunk's
// whole stated length before reading it, and only warns when that is more
// than its own limit: a 705-byte file would make it take 2 GB for a text.
// A block refused leaves that chunk out (or fails the read, as damage).
struct Memory {
  std::uint64_t largest = 0;
};

// Room for libpng's own state and zlib's window whatever the file's size.
constexpr std::uint64_t kLeastLargestBlock = std::uint64_t{1} << 20;

png_voidp allocate(png_structp png, png_alloc_size_t size) {
  const auto* memory = static_cast<const Memory*>(png_get_mem_ptr(png));
  if (memory != nullptr && size > memory->largest) return nullptr;
  return std::malloc(size);
}

void release(png_structp, png_voidp block) { std::free(block); }

// libpng's state, freed however the reader or writer ends.
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteState() { png_destroy_write_struct(&png, &info); }
};

class PngReader final : public ImageReader {
 public:
  explicit PngReader(std::unique_ptr<ByteSource> in) : ImageReader(kPngFormat, std::move(in)) {
    const std::uint64_t fileBytes = source().length();
    memory_.largest = std::max<std::uint64_t>(fileBytes * kDeflateExpansion, kLeastLargestBlock);
    state_.png = png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &messages_, jumpOnError, noteProfileWarning,
                                                 &memory_, allocate, release);
    if (png_ == nullptr) throw Refused(Refusal::DamagedImage);
    if (!survived(png_jmpbuf(png_), [&] { state_.info = info_ = png_create_info_struct(png_); })) fail();
    png_set_read_fn(png_, &source(), readFromSource);
    limitChunks(png_);
    // Ancillary chunks with a bad CRC are dropped with a warning (libpng's
    // default); critical ones are errors.
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    if (!survived(png_jmpbuf(png_), [&] {
          png_read_info(png_, info_);
          png_get_IHDR(png_, info_, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        })) {
      fail();
    }
    // The rows as stored, one filter byte each, all inside the compressed data.
    const int storedChannels = png_get_channels(png_, info_);
    const std::uint64_t storedRow =
        (std::uint64_t{width} * static_cast<std::uint64_t>(storedChannels * bitDepth) + 7) / 8;
    checkFileHolds(std::uint64_t{height} * (storedRow + 1), fileBytes, kDeflateExpansion);

    takeProfile((colourType & PNG_COLOR_MASK_COLOR) == 0);
    takeMetadata(metadataOf(png_, info_));

    int passes = 1;
    if (!survived(png_jmpbuf(png_), [&] {
          if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
          if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
          if (png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png_);
          if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
          if (bitDepth == 16 && littleEndian()) png_set_swap(png_);
          png_set_bgr(png_);
          passes = png_set_interlace_handling(png_);
          png_read_update_info(png_, info_);
        })) {
      fail();
    }
    width_ = width;
    height_ = height;
    layout_.depth = png_get_bit_depth(png_, info_) == 16 ? 16 : 8;
    layout_.alpha = png_get_channels(png_, info_) == 4;
    holdsWholeImage_ = passes > 1;
    if (png_get_rowbytes(png_, info_) != static_cast<std::size_t>(width_ * layout_.bytesPerPixel())) {
      throw Refused(Refusal::DamagedImage);  // no layout of ours: cannot happen after the transforms
    }
    if (holdsWholeImage_) {
      // Every row, and a pointer to each, before the first is handed out.
      const auto rows = static_cast<std::uint64_t>(height_);
      checkMemoryLimit(rows * static_cast<std::uint64_t>(width_ * layout_.bytesPerPixel()) + rows * sizeof(png_bytep),
                       "an interlaced PNG of " + imageSizeText(width_, height_), "to decode");
    }
  }

  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override {
    const std::int64_t rows = std::min(count, height_ - rowsRead_);
    if (rows <= 0) return 0;
    const auto rowBytes = static_cast<std::size_t>(width_ * layout_.bytesPerPixel());
    if (holdsWholeImage_) {
      if (!whole_.taken()) readWhole(rowBytes);
      whole_.handOut(out, rows);
    } else {
      const std::int64_t first = rowsRead_;
      const bool last = first + rows == height_;
      if (!survived(png_jmpbuf(png_), [&] {
            for (std::int64_t k = 0; k < rows; ++k)
              png_read_row(png_, out + static_cast<std::size_t>(k) * rowBytes, nullptr);
            if (last) png_read_end(png_, nullptr);
          })) {
        fail();
      }
    }
    rowsRead_ += rows;
    return rows;
  }

 private:
  void readWhole(std::size_t rowBytes) {
    std::uint8_t* whole = whole_.take(static_cast<std::int64_t>(rowBytes), height_);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = whole + y * rowBytes;
    if (!survived(png_jmpbuf(png_), [&] {
          png_read_image(png_, rows.data());
          png_read_end(png_, nullptr);
        })) {
      fail();
    }
  }

  [[noreturn]] void fail() const { throw Refused(Refusal::DamagedImage, libraryMessage("PNG", messages_.error)); }

  // The iCCP chunk's profile, or why it is left out: a wrong CRC, which
  // libpng lets pass, or libpng's own checks (a profile of another colour
  // space than the image's, one cut short, larger than kLargestChunk, ...).
  void takeProfile(bool greyData) {
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    png_charp name = nullptr;
    int compression = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileLength) != 0 && profile != nullptr) {
      if (messages_.profileCrcWrong) {
        leaveIccProfileOut("its iCCP chunk's CRC is wrong");
      } else {
        takeIccProfile(std::string(reinterpret_cast<const char*>(profile), profileLength), greyData);
      }
    } else if (messages_.profileWarning[0] != '\0') {
      leaveIccProfileOut("libpng left it out (" + std::string(messages_.profileWarning) + ")");
    }
  }

  Messages messages_;
  Memory memory_;
  ReadState state_;  // after memory_, which it frees into
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::int64_t rowsRead_ = 0;
  WholeImage whole_;  // an interlaced image, decoded at once
};

// ---------------------------------------------------------------------------

constexpr png_byte kIdat[5] = {'I', 'D', 'A', 'T', '\0'};
constexpr png_byte kIend[5] = {'I', 'E', 'N', 'D', '\0'};

class PngEncoder final : public ImageEncoder {
 public:
  PngEncoder(ByteSink& out, const ImageHeader& header) : out_(out), width_(header.width), layout_(header.layout) {
    state_.png = png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages_, jumpOnError, noteFirstWarning);
    if (png_ == nullptr) throw Refused(Refusal::WriteFailed);
    const bool ready = survived(png_jmpbuf(png_), [&] {
      state_.info = info_ = png_create_info_struct(png_);
      // A profile libpng finds unfit is left out with a warning, not an error.
      png_set_benign_errors(png_, 1);
      png_set_write_fn(png_, this, writeToSink, nullptr);
      png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(header.height),
                   layout_.depth, layout_.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      if (!header.iccProfile.empty()) {
        png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(header.iccProfile.data()),
                     static_cast<png_uint_32>(header.iccProfile.size()));
        profileSet_ = png_get_valid(png_, info_, PNG_INFO_iCCP) != 0;
      }
      setMetadata(png_, info_, header.metadata);
      png_write_info(png_, info_);
    });
    if (!ready) fail();
    if (!header.iccProfile.empty() && !profileSet_) {
      leaveOut(profileLeftOutSentence(header.iccProfile.size(),
                                      "libpng refuses to write it (" + std::string(messages_.profileWarning) + ")"));
    }
    // The image data is filtered and compressed on every core (png_idat.h)
    // and written as IDAT chunks by libpng.
    data_.emplace(width_, header.height, layout_, compressionFor(header),
                  [this](const std::uint8_t* bytes, std::size_t count) { writeChunk(kIdat, bytes, count); });
  }

  void encodeRows(const std::uint8_t* rows, std::int64_t count) override { data_->addRows(rows, count); }

  void finish() override {
    data_->finish();
    // libpng's png_write_end, which would write IEND, refuses a file whose
    // image data it did not compress itself (it marks the IDAT chunks as
    // written only as it writes them): IEND is written as a chunk of ours.
    // So every chunk must be given before png_write_info.
    writeChunk(kIend, nullptr, 0);
  }

 private:
  // Outputs people keep: zlib's level 6 with the filtered strategy, as libpng
  // compresses by default, or run-length matching where a trial on a piece
  // shows it about as small (png_idat.h): other settings for the whole
  // picture did not match level 6's size on every kind of picture
  // (bench/README.md). A picture for a look (the error map) at level 1 with
  // run-length matching alone, far faster.
  static PngCompression compressionFor(const ImageHeader& header) {
    if (header.diagnostic) return {DeflateSettings{1, Z_RLE}, std::nullopt};
    return {DeflateSettings{6, Z_FILTERED}, DeflateSettings{1, Z_RLE}};
  }

  void writeChunk(const png_byte* name, const std::uint8_t* bytes, std::size_t count) {
    if (!survived(png_jmpbuf(png_), [&] { png_write_chunk(png_, name, bytes, count); })) fail();
  }

  // The sink's own refusal, or else libpng's.
  [[noreturn]] void fail() {
    sinkFailure_.rethrow();
    throw Refused(Refusal::WriteFailed);
  }

  // libpng's output: into the sink. A failed write becomes libpng's error,
  // raised once the exception is over.
  static void writeToSink(png_structp png, png_bytep data, std::size_t length) {
    auto* self = static_cast<PngEncoder*>(png_get_io_ptr(png));
    if (!self->sinkFailure_.run([&] { self->out_.write(data, length); })) png_error(png, "write failed");
  }

  ByteSink& out_;
  std::int64_t width_;
  PixelLayout layout_;
  HeldFailure sinkFailure_;
  Messages messages_;
  bool profileSet_ = false;
  WriteState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::optional<PngImageData> data_;  // after the state: its helpers end first
};

bool isPng(const std::uint8_t* bytes, std::size_t count) { return count >= 8 && png_sig_cmp(bytes, 0, 8) == 0; }

}  // namespace

extern const ImageFormat kPngFormat = {
    "PNG",
    ".png",
    isPng,
    // An iCCP chunk holds a profile compressed; the reader takes one of up
    // to kLargestChunk bytes. Metadata: what the readers take.
    {1, PNG_UINT_31_MAX, true, true, kLargestProfile, {kLargestMetadata, kLargestMetadata, true}},
    readerOf<PngReader>,
    encoderOf<PngEncoder>,
    true,
    "",
    "PNG of 8 or 16 bits (and 1, 2 and 4-bit grey and palettes), grey, grey and alpha, RGB, RGBA or palette, "
    "interlaced or not",
    "an interlaced PNG",
    "",
    "a PNG file",
};

}  // namespace tint
