#include "image/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/output.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// libpng reports an error by calling this, which must not return: it jumps
// back to the setjmp of the call in progress (see survived). Warnings are
// not ours to show.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// A reader's warnings are not shown either, but one about the iCCP chunk
// tells that libpng found the profile damaged or unfit and left it out:
// libpng starts the warnings it gives about a chunk with the chunk's name.
void noteProfileWarning(png_structp png, png_const_charp message) {
  if (std::strncmp(message, "iCCP", 4) == 0) *static_cast<bool*>(png_get_error_ptr(png)) = true;
}

// Runs a call into libpng; false when libpng met an error in it. Nothing
// between here and libpng has a destructor to skip: the calls are plain
// C calls and lambdas over references.
template <class Call>
bool survived(png_structp png, Call&& call) {
  if (setjmp(png_jmpbuf(png))) return false;
  call();
  return true;
}

bool littleEndian() {
  const std::uint16_t one = 1;
  std::uint8_t first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The most zlib's Deflate expands data by: 258 bytes from a code of two bits.
constexpr std::uint64_t kDeflateExpansion = 1032;

void readFromStream(png_structp png, png_bytep data, std::size_t length) {
  auto* in = static_cast<std::ifstream*>(png_get_io_ptr(png));
  if (!readExactly(*in, data, length)) png_error(png, "file ends early");
}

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
  PngReader(std::ifstream in, std::uint64_t fileBytes) : ImageReader(ImageFormat::Png), in_(std::move(in)) {
    state_.png = png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &profileWarned_, jumpOnError, noteProfileWarning);
    if (png_ == nullptr) throw Refused(Refusal::DamagedImage);
    if (!survived(png_, [&] { state_.info = info_ = png_create_info_struct(png_); })) {
      throw Refused(Refusal::DamagedImage);
    }
    png_set_read_fn(png_, &in_, readFromStream);
    // Ancillary chunks with a bad CRC are dropped with a warning (libpng's
    // default); critical ones are errors.
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    if (!survived(png_, [&] {
          png_read_info(png_, info_);
          png_get_IHDR(png_, info_, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        })) {
      throw Refused(Refusal::DamagedImage);
    }
    // The rows as stored, one filter byte each, all inside the compressed data.
    const int storedChannels = png_get_channels(png_, info_);
    const std::uint64_t storedRow =
        (std::uint64_t{width} * static_cast<std::uint64_t>(storedChannels * bitDepth) + 7) / 8;
    checkFileHolds(std::uint64_t{height} * (storedRow + 1), fileBytes, kDeflateExpansion);

    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    png_charp name = nullptr;
    int compression = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profileLength) != 0 && profile != nullptr) {
      iccProfile_.assign(reinterpret_cast<const char*>(profile), profileLength);
    }
    iccProfileLeftOut_ = iccProfile_.empty() && profileWarned_;

    int passes = 1;
    if (!survived(png_, [&] {
          if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
          if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
          if (png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png_);
          if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
          if (bitDepth == 16 && littleEndian()) png_set_swap(png_);
          png_set_bgr(png_);
          passes = png_set_interlace_handling(png_);
          png_read_update_info(png_, info_);
        })) {
      throw Refused(Refusal::DamagedImage);
    }
    width_ = width;
    height_ = height;
    layout_.depth = png_get_bit_depth(png_, info_) == 16 ? 16 : 8;
    layout_.alpha = png_get_channels(png_, info_) == 4;
    holdsWholeImage_ = passes > 1;
    if (png_get_rowbytes(png_, info_) != static_cast<std::size_t>(width_ * layout_.bytesPerPixel())) {
      throw Refused(Refusal::DamagedImage);  // no layout of ours: cannot happen after the transforms
    }
  }

  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override {
    const std::int64_t rows = std::min(count, height_ - rowsRead_);
    if (rows <= 0) return 0;
    const auto rowBytes = static_cast<std::size_t>(width_ * layout_.bytesPerPixel());
    if (holdsWholeImage_) {
      if (whole_.empty()) readWhole(rowBytes);
      std::memcpy(out, whole_.data() + static_cast<std::size_t>(rowsRead_) * rowBytes,
                  static_cast<std::size_t>(rows) * rowBytes);
    } else {
      const std::int64_t first = rowsRead_;
      const bool last = first + rows == height_;
      if (!survived(png_, [&] {
            for (std::int64_t k = 0; k < rows; ++k)
              png_read_row(png_, out + static_cast<std::size_t>(k) * rowBytes, nullptr);
            if (last) png_read_end(png_, nullptr);
          })) {
        throw Refused(Refusal::DamagedImage);
      }
    }
    rowsRead_ += rows;
    if (rowsRead_ == height_) whole_ = std::vector<std::uint8_t>();
    return rows;
  }

 private:
  void readWhole(std::size_t rowBytes) {
    whole_.resize(static_cast<std::size_t>(height_) * rowBytes);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = whole_.data() + y * rowBytes;
    if (!survived(png_, [&] {
          png_read_image(png_, rows.data());
          png_read_end(png_, nullptr);
        })) {
      throw Refused(Refusal::DamagedImage);
    }
  }

  std::ifstream in_;
  bool profileWarned_ = false;  // libpng warned about the iCCP chunk
  ReadState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::int64_t rowsRead_ = 0;
  std::vector<std::uint8_t> whole_;  // an interlaced image, decoded at once
};

// ---------------------------------------------------------------------------

class PngWriter final : public ImageWriter {
 public:
  PngWriter(const std::string& fileName, const ImageHeader& header)
      : ImageWriter(ImageFormat::Png, header.layout, RowOrder::TopLineFirst),
        out_(checkedName(fileName, header)),
        width_(header.width),
        height_(header.height) {
    state_.png = png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (png_ == nullptr) throw Refused(Refusal::WriteFailed);
    const bool ready = survived(png_, [&] {
      state_.info = info_ = png_create_info_struct(png_);
      // A profile libpng finds unfit is left out with a warning, not an error.
      png_set_benign_errors(png_, 1);
      png_set_write_fn(png_, this, writeToOutput, nullptr);
      png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), layout_.depth,
                   layout_.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      if (!header.iccProfile.empty()) {
        png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(header.iccProfile.data()),
                     static_cast<png_uint_32>(header.iccProfile.size()));
      }
      png_write_info(png_, info_);
      png_set_bgr(png_);
      if (layout_.depth == 16 && littleEndian()) png_set_swap(png_);
    });
    if (!ready) throw Refused(Refusal::WriteFailed);
  }

  void writeRows(const std::uint8_t* rows, std::int64_t count) override {
    if (count > height_ - rowsWritten_) throw Refused(Refusal::ShapeMismatch);
    const auto rowBytes = static_cast<std::size_t>(width_ * layout_.bytesPerPixel());
    if (!survived(png_, [&] {
          for (std::int64_t k = 0; k < count; ++k) png_write_row(png_, rows + static_cast<std::size_t>(k) * rowBytes);
        })) {
      throw Refused(Refusal::WriteFailed);
    }
    rowsWritten_ += count;
  }

  void finish() override {
    if (rowsWritten_ != height_) throw Refused(Refusal::WriteFailed);
    if (!survived(png_, [&] { png_write_end(png_, info_); })) throw Refused(Refusal::WriteFailed);
    out_.commit();
  }

  bool writesInto(const std::string& inputName) const override { return out_.writesInto(inputName); }

 private:
  // The shape is checked before the output is opened: a refused shape
  // touches no file.
  static const std::string& checkedName(const std::string& fileName, const ImageHeader& header) {
    constexpr std::int64_t kLargest = PNG_UINT_31_MAX;
    if (header.width < 1 || header.height < 1 || header.width > kLargest || header.height > kLargest) {
      throw Refused(Refusal::UnstorableShape);
    }
    return fileName;
  }

  // libpng's output: into the OutputFile. A failed write becomes libpng's
  // error, raised once the exception is over.
  static void writeToOutput(png_structp png, png_bytep data, std::size_t length) {
    auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool written = true;
    try {
      self->out_.write(data, length);
    } catch (...) {
      written = false;
    }
    if (!written) png_error(png, "write failed");
  }

  OutputFile out_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t rowsWritten_ = 0;
  WriteState state_;  // after out_, which its callbacks write to: destroyed first
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool isPngSignature(const std::uint8_t* bytes, std::size_t count) {
  return count >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

std::unique_ptr<ImageReader> openPng(std::ifstream in, std::uint64_t fileBytes) {
  return std::make_unique<PngReader>(std::move(in), fileBytes);
}

std::unique_ptr<ImageWriter> createPng(const std::string& fileName, const ImageHeader& header) {
  return std::make_unique<PngWriter>(fileName, header);
}

}  // namespace tint
