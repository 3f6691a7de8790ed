#include "image/jpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// (the message codes and the macros that raise them)
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "image/library_calls.h"
#include "image/reader.h"
#include "image/writer.h"
#include "platform/memorylimit.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// libjpeg reports an error by calling error_exit, which must not return: it
// jumps back to the setjmp of the call in progress (survived). A warning
// of corrupt data (message level -1) does the same, unless warnings are
// being tolerated; other messages are not ours to show. The message that
// ended a call is kept for the refusal's sentence.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool tolerateWarnings = false;
  bool warned = false;  // a warning was tolerated
  char message[JMSG_LENGTH_MAX] = "";
  char warning[JMSG_LENGTH_MAX] = "";  // the first tolerated
};

[[noreturn]] void jump(j_common_ptr common) {
  Errors* errors = reinterpret_cast<Errors*>(common->err);
  std::longjmp(errors->jump, 1);
}

[[noreturn]] void jumpOnError(j_common_ptr common) {
  common->err->format_message(common, reinterpret_cast<Errors*>(common->err)->message);
  jump(common);
}

void jumpOnCorruptData(j_common_ptr common, int level) {
  Errors* errors = reinterpret_cast<Errors*>(common->err);
  if (level < 0) {
    if (!errors->tolerateWarnings) jumpOnError(common);
    if (!errors->warned) common->err->format_message(common, errors->warning);
    errors->warned = true;
  }
}

void printNothing(j_common_ptr) {}

void useErrors(Errors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpOnError;
  errors.manager.emit_message = jumpOnCorruptData;
  errors.manager.output_message = printNothing;
}

// More scans than this is no real progressive file but a way to make the
// decoder spin (the limit libjpeg-turbo's TurboJPEG API uses).
constexpr int kMostScans = 500;

void limitScans(j_common_ptr common) {
  if (common->is_decompressor && reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMostScans) {
    std::strcpy(reinterpret_cast<Errors*>(common->err)->message, "more than 500 scans");
    jump(common);
  }
}

// ---------------------------------------------------------------------------
// Metadata: the EXIF and the XMP packet each in an APP1 marker of its own,
// after a name that tells which; the resolution in the JFIF marker (APP0).

constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/";  // and a zero
constexpr std::size_t kXmpNameBytes = sizeof kXmpName;
// The most data a marker holds: its length field counts itself too.
constexpr std::size_t kMarkerBytes = 65533;

bool named(const jpeg_marker_struct& marker, const char* name, std::size_t bytes) {
  return marker.marker == JPEG_APP0 + 1 && marker.data_length >= bytes && std::memcmp(marker.data, name, bytes) == 0;
}

// The first EXIF and the first XMP packet of the markers read, and the
// JFIF density where it has a unit (1 per inch, 2 per centimetre; 0 is an
// aspect ratio alone).
ImageMetadata metadataOf(const jpeg_decompress_struct& decompress) {
  ImageMetadata metadata;
  for (const jpeg_marker_struct* m = decompress.marker_list; m != nullptr; m = m->next) {
    const auto* data = reinterpret_cast<const char*>(m->data);
    if (metadata.exif.empty() && named(*m, kExifName, kExifNameBytes)) {
      metadata.exif.assign(data + kExifNameBytes, m->data_length - kExifNameBytes);
    } else if (metadata.xmp.empty() && named(*m, kXmpName, kXmpNameBytes)) {
      metadata.xmp.assign(data + kXmpNameBytes, m->data_length - kXmpNameBytes);
    }
  }
  if (decompress.saw_JFIF_marker && (decompress.density_unit == 1 || decompress.density_unit == 2)) {
    metadata.resolution =
        resolutionOf(decompress.density_unit == 1 ? Resolution::Unit::Inch : Resolution::Unit::Centimetre,
                     decompress.X_density, decompress.Y_density);
  }
  return metadata;
}

// A marker's data: its name, then the metadata.
std::string markerData(const char* name, std::size_t nameBytes, const std::string& content) {
  return content.empty() ? std::string() : std::string(name, nameBytes) + content;
}

// The JFIF density of a known resolution: whole numbers, 1 to 65535, in
// its unit.
void setDensity(jpeg_compress_struct& compress, const Resolution& resolution) {
  if (!resolution.known()) return;
  const auto whole = [](double v) { return static_cast<UINT16>(std::clamp(std::round(v), 1.0, 65535.0)); };
  compress.density_unit = resolution.unit == Resolution::Unit::Inch ? 1 : 2;
  compress.X_density = whole(resolution.x);
  compress.Y_density = whole(resolution.y);
}

// ---------------------------------------------------------------------------
// Reading, from the source.

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

struct Source {
  jpeg_source_mgr manager;
  ByteSource* in;
  JOCTET buffer[kBufferBytes];
};

void startSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr decompress) {
  Source* source = reinterpret_cast<Source*>(decompress->src);
  std::size_t got = source->in->read(source->buffer, kBufferBytes);
  if (got == 0) {
    // The file ends early: a warning of corrupt data, which ends the read
    // (libjpeg would otherwise go on with an end marker made up here).
    WARNMS(decompress, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void skipSource(j_decompress_ptr decompress, long count) {
  Source* source = reinterpret_cast<Source*>(decompress->src);
  while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
    count -= static_cast<long>(source->manager.bytes_in_buffer);
    fillSource(decompress);
  }
  if (count > 0) {
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

void endSource(j_decompress_ptr) {}

// The most pixels a file of so many bytes can describe: each 8 × 8 block of
// each component takes at least one bit of Huffman-coded data (its DC
// difference), so at most 512 pixels a byte; arithmetic coding can take
// less, and is allowed 16 times as many.
constexpr std::uint64_t kHuffmanPixelsPerByte = 512;
constexpr std::uint64_t kArithmeticPixelsPerByte = 8192;

// libjpeg's state, freed however the reader or encoder ends.
struct Decompressor {
  jpeg_decompress_struct state{};
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&state);
  }
};

struct Compressor {
  jpeg_compress_struct state{};
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&state);
  }
};

class JpegReader final : public ImageReader {
 public:
  explicit JpegReader(std::unique_ptr<ByteSource> in) : ImageReader(kJpegFormat, std::move(in)) {
    const std::uint64_t fileBytes = source().length();
    useErrors(errors_);
    decompress_.err = &errors_.manager;
    if (!survived(errors_.jump, [&] { jpeg_create_decompress(&decompress_); })) fail();
    owner_.created = true;
    source_.manager.init_source = startSource;
    source_.manager.fill_input_buffer = fillSource;
    source_.manager.skip_input_data = skipSource;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = endSource;
    source_.manager.bytes_in_buffer = 0;
    source_.manager.next_input_byte = nullptr;
    source_.in = &source();
    decompress_.src = &source_.manager;
    progress_.progress_monitor = limitScans;
    decompress_.progress = &progress_;

    int header = 0;
    if (!survived(errors_.jump, [&] {
          jpeg_save_markers(&decompress_, JPEG_APP0 + 2, 0xFFFF);
          jpeg_save_markers(&decompress_, JPEG_APP0 + 1, 0xFFFF);
          header = jpeg_read_header(&decompress_, TRUE);
        })) {
      fail();
    }
    if (header != JPEG_HEADER_OK) throw Refused(Refusal::DamagedImage);
    const J_COLOR_SPACE space = decompress_.jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
      throw Refused(Refusal::UnsupportedColourSpace);
    }
    const std::uint64_t pixels = std::uint64_t{decompress_.image_width} * decompress_.image_height;
    checkFileHolds(pixels, fileBytes, decompress_.arith_code ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte);
    // A progressive file's coefficients, 2 bytes a sample of each component,
    // are all the memory libjpeg needs beyond small buffers: nothing more.
    const auto mostLong = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    decompress_.mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(pixels * 2 * 4 + (std::uint64_t{1} << 26), mostLong));

    takeProfile();
    takeMetadata(metadataOf(decompress_));
    holdsWholeImage_ = jpeg_has_multiple_scans(&decompress_) != 0;
    if (holdsWholeImage_) checkWholeImage();

    decompress_.out_color_space = JCS_EXT_BGR;
    decompress_.dct_method = JDCT_ISLOW;
    if (!survived(errors_.jump, [&] { jpeg_start_decompress(&decompress_); })) fail();
    if (decompress_.output_components != 3) throw Refused(Refusal::DamagedImage);
    width_ = decompress_.output_width;
    height_ = decompress_.output_height;
  }

  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override {
    const std::int64_t rows = std::min(count, height_ - rowsRead_);
    if (rows <= 0) return 0;
    const auto rowBytes = static_cast<std::size_t>(width_ * 3);
    const bool last = rowsRead_ + rows == height_;
    if (!survived(errors_.jump, [&] {
          std::int64_t done = 0;
          while (done < rows) {
            JSAMPROW row = out + static_cast<std::size_t>(done) * rowBytes;
            done += jpeg_read_scanlines(&decompress_, &row, 1);
          }
          if (last) jpeg_finish_decompress(&decompress_);
        })) {
      fail();
    }
    rowsRead_ += rows;
    return rows;
  }

 private:
  [[noreturn]] void fail() const { throw Refused(Refusal::DamagedImage, libraryMessage("JPEG", errors_.message)); }

  // The profile of the APP2 markers. One whose markers do not fit together
  // is left out, not refused: libjpeg warns about them, and that is all it
  // warns about here.
  void takeProfile() {
    errors_.tolerateWarnings = true;
    errors_.warned = false;
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    const bool read = survived(errors_.jump, [&] { jpeg_read_icc_profile(&decompress_, &profile, &profileLength); });
    errors_.tolerateWarnings = false;
    std::string bytes;
    if (profile != nullptr) {
      if (read) bytes.assign(reinterpret_cast<const char*>(profile), profileLength);
      std::free(profile);
    }
    if (!read) {
      leaveIccProfileOut("libjpeg could not read it (" + std::string(errors_.message) + ")");
    } else if (bytes.empty() && errors_.warned) {
      leaveIccProfileOut("its APP2 markers do not make a whole profile (libjpeg: " + std::string(errors_.warning) +
                         ")");
    } else {
      takeIccProfile(std::move(bytes), decompress_.jpeg_color_space == JCS_GRAYSCALE);
    }
  }

  // A file of several scans (a progressive one) is decoded whole: libjpeg
  // holds every component's coefficients, 64 of 2 bytes a block, in blocks
  // rounded up to whole sampling units, before the first row.
  void checkWholeImage() const {
    std::uint64_t bytes = 0;
    for (int c = 0; c < decompress_.num_components; ++c) {
      const jpeg_component_info& component = decompress_.comp_info[c];
      const auto roundUp = [](std::uint64_t blocks, int unit) {
        const auto u = static_cast<std::uint64_t>(unit);
        return (blocks + u - 1) / u * u;
      };
      bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
               roundUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
    }
    const std::string kind = decompress_.progressive_mode ? "a progressive JPEG" : "a JPEG of several scans";
    checkMemoryLimit(bytes, kind + " of " + imageSizeText(decompress_.image_width, decompress_.image_height),
                     "to decode");
  }

  Errors errors_;
  Source source_;
  jpeg_progress_mgr progress_{};
  Decompressor owner_;
  jpeg_decompress_struct& decompress_ = owner_.state;
  std::int64_t rowsRead_ = 0;
};

// ---------------------------------------------------------------------------
// Writing, into the sink.

struct Destination {
  jpeg_destination_mgr manager;
  ByteSink* out;
  HeldFailure* failure;
  JOCTET buffer[kBufferBytes];
};

void startDestination(j_compress_ptr compress) {
  Destination* destination = reinterpret_cast<Destination*>(compress->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kBufferBytes;
}

// Hands `count` bytes to the sink; a failure becomes libjpeg's error,
// raised once the exception is over.
void pass(j_compress_ptr compress, std::size_t count) {
  Destination* destination = reinterpret_cast<Destination*>(compress->dest);
  if (!destination->failure->run([&] { destination->out->write(destination->buffer, count); })) {
    ERREXIT(compress, JERR_FILE_WRITE);
  }
}

boolean emptyDestination(j_compress_ptr compress) {
  pass(compress, kBufferBytes);
  startDestination(compress);
  return TRUE;
}

void endDestination(j_compress_ptr compress) {
  Destination* destination = reinterpret_cast<Destination*>(compress->dest);
  pass(compress, kBufferBytes - destination->manager.free_in_buffer);
}

constexpr int kQuality = 95;

class JpegEncoder final : public ImageEncoder {
 public:
  JpegEncoder(ByteSink& out, const ImageHeader& header)
      : width_(header.width),
        exif_(markerData(kExifName, kExifNameBytes, header.metadata.exif)),
        xmp_(markerData(kXmpName, kXmpNameBytes, header.metadata.xmp)) {
    useErrors(errors_);
    compress_.err = &errors_.manager;
    if (!survived(errors_.jump, [&] { jpeg_create_compress(&compress_); })) fail();
    owner_.created = true;
    destination_.manager.init_destination = startDestination;
    destination_.manager.empty_output_buffer = emptyDestination;
    destination_.manager.term_destination = endDestination;
    destination_.out = &out;
    destination_.failure = &sinkFailure_;
    compress_.dest = &destination_.manager;
    compress_.image_width = static_cast<JDIMENSION>(width_);
    compress_.image_height = static_cast<JDIMENSION>(header.height);
    compress_.input_components = 3;
    compress_.in_color_space = JCS_EXT_BGR;
    const bool started = survived(errors_.jump, [&] {
      jpeg_set_defaults(&compress_);
      jpeg_set_quality(&compress_, kQuality, TRUE);
      for (int c = 0; c < compress_.num_components; ++c) {
        compress_.comp_info[c].h_samp_factor = 1;
        compress_.comp_info[c].v_samp_factor = 1;
      }
      compress_.dct_method = JDCT_ISLOW;
      setDensity(compress_, header.metadata.resolution);
      jpeg_start_compress(&compress_, TRUE);
      writeMarker(exif_);
      writeMarker(xmp_);
      if (!header.iccProfile.empty()) {
        jpeg_write_icc_profile(&compress_, reinterpret_cast<const JOCTET*>(header.iccProfile.data()),
                               static_cast<unsigned int>(header.iccProfile.size()));
      }
    });
    if (!started) fail();
  }

  void encodeRows(const std::uint8_t* rows, std::int64_t count) override {
    const auto rowBytes = static_cast<std::size_t>(width_ * 3);
    if (!survived(errors_.jump, [&] {
          for (std::int64_t k = 0; k < count; ++k) {
            JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<std::size_t>(k) * rowBytes);
            jpeg_write_scanlines(&compress_, &row, 1);
          }
        })) {
      fail();
    }
  }

  void finish() override {
    if (!survived(errors_.jump, [&] { jpeg_finish_compress(&compress_); })) fail();
  }

 private:
  // The sink's own refusal, or else libjpeg's.
  [[noreturn]] void fail() {
    sinkFailure_.rethrow();
    throw Refused(Refusal::WriteFailed, libraryMessage("JPEG", errors_.message));
  }

  // An APP1 marker of metadata, if any (the writer's limits keep it within
  // one marker).
  void writeMarker(const std::string& data) {
    if (data.empty()) return;
    jpeg_write_marker(&compress_, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(data.data()),
                      static_cast<unsigned int>(data.size()));
  }

  std::int64_t width_;
  std::string exif_;  // the markers' data
  std::string xmp_;
  HeldFailure sinkFailure_;
  Errors errors_;
  Destination destination_;
  Compressor owner_;
  jpeg_compress_struct& compress_ = owner_.state;
};

bool isJpeg(const std::uint8_t* bytes, std::size_t count) {
  return count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

}  // namespace

extern const ImageFormat kJpegFormat = {
    "JPEG",
    ".jpg .jpeg",
    isJpeg,
    // A profile is cut into at most 255 APP2 markers of 65519 bytes; the
    // EXIF and the XMP packet each fit in one APP1 marker after its name.
    {1,
     JPEG_MAX_DIMENSION,
     false,
     false,
     255 * 65519,
     {kMarkerBytes - kExifNameBytes, kMarkerBytes - kXmpNameBytes, true}},
    readerOf<JpegReader>,
    encoderOf<JpegEncoder>,
    false,
    "",
    "baseline or progressive JPEG, YCbCr or grey",
    "a progressive JPEG",
    "quality 95",
    "a JPEG file (quality 95, no chroma subsampling)",
};

}  // namespace tint
