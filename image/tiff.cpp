#include "image/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "image/alpha.h"
#include "image/exif.h"
#include "image/library_calls.h"
#include "image/reader.h"
#include "image/tiff_strip.h"
#include "image/writer.h"
#include "platform/memorylimit.h"
#include "platform/threads.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// libtiff reports errors and warnings to handlers given when a file is
// opened: an error marks the file failed (the call that met it also returns
// failure) and its first message is kept for the refusal's sentence; a
// warning is not ours to show. libtiff's process-wide handlers, which would
// print to standard error, are silenced for the rare message not tied to a
// file.
struct Messages {
  bool failed = false;
  char first[160] = "";
  char profileWarning[160] = "";  // the first warning about the ICC profile's tag

  [[noreturn]] void refuse(Refusal reason) const { throw Refused(reason, libraryMessage("TIFF", first)); }
};

int onError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(user);
  if (!messages->failed) std::vsnprintf(messages->first, sizeof messages->first, format, arguments);
  messages->failed = true;
  return 1;  // handled: the process-wide handler is not called
}

// Warnings are not shown, but one about the ICC profile's tag (its bytes
// beyond the file's end, a count that does not fit) tells that libtiff
// dropped the tag as damaged: libtiff names the tag it ignores by its
// name, "ICC Profile".
int onWarning(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(user);
  char message[sizeof messages->profileWarning];
  std::vsnprintf(message, sizeof message, format, arguments);
  if (messages->profileWarning[0] == '\0' && std::strstr(message, "ICC Profile") != nullptr) {
    std::memcpy(messages->profileWarning, message, sizeof message);
  }
  return 1;
}

void silenceProcessWideHandlers() {
  static const bool done = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)done;
}

// The options every open takes: our handlers, and a cap on any one block
// libtiff allocates, so that a small file cannot make it take much memory.
struct Options {
  explicit Options(Messages& messages, std::uint64_t largestBlock) : options(TIFFOpenOptionsAlloc()) {
    if (options == nullptr) throw Refused(Refusal::DamagedImage);
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &messages);
    const auto cap = static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max());
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min(largestBlock, cap)));
  }
  ~Options() { TIFFOpenOptionsFree(options); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  TIFFOpenOptions* options;
};

struct Closer {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, Closer>;

// ---------------------------------------------------------------------------
// Reading. libtiff reads through these, from the source; no mapping.

struct Source {
  ByteSource& in;
  std::uint64_t length;
};

tmsize_t readSource(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(static_cast<Source*>(handle)->in.read(data, static_cast<std::size_t>(size)));
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekSource(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  // libtiff's offsets are unsigned: one from the current position or the
  // end is a negative one wrapped, which the sum wraps back.
  const std::uint64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->in.position() : source->length;
  const std::uint64_t to = from + offset;
  if (to > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) || !source->in.seek(to)) {
    return static_cast<toff_t>(-1);
  }
  return to;
}

int closeNothing(thandle_t) { return 0; }
toff_t sourceLength(thandle_t handle) { return static_cast<Source*>(handle)->length; }
int noMapping(thandle_t, void**, toff_t*) { return 0; }
void noUnmapping(thandle_t, void*, toff_t) {}

// The most each compression expands data by: none; PackBits 128 bytes from
// two; Deflate 258 from two bits; LZW, whose k-th new code stands for at most
// k + 1 bytes in at most 12 bits, less than 2048 over a whole table.
std::uint64_t expansionOf(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    default:
      return 2048;  // LZW
  }
}

template <class Field>
Field field(TIFF* tiff, ttag_t tag) {
  Field value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

class TiffReader final : public ImageReader {
 public:
  explicit TiffReader(std::unique_ptr<ByteSource> in)
      : ImageReader(kTiffFormat, std::move(in)), source_{source(), source().length()} {
    const std::uint64_t fileBytes = source_.length;
    silenceProcessWideHandlers();
    // No block libtiff takes need be larger than the file, or than a
    // generous strip's worth for the decoders' own buffers.
    const Options options(messages_, std::max<std::uint64_t>(fileBytes, std::uint64_t{1} << 24) * 2);
    tiff_.reset(TIFFClientOpenExt("image", "rm", &source_, readSource, refuseWrite, seekSource, closeNothing,
                                  sourceLength, noMapping, noUnmapping, options.options));
    if (!tiff_) messages_.refuse(Refusal::DamagedImage);
    TIFF* t = tiff_.get();
    // A compression not read here is refused as such, before any complaint
    // of a libtiff built without its codec (the Windows one has only ours).
    const auto compression = field<std::uint16_t>(t, TIFFTAG_COMPRESSION);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_DEFLATE &&
        compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_PACKBITS) {
      throw Refused(Refusal::UnsupportedCompression);
    }
    if (messages_.failed) messages_.refuse(Refusal::DamagedImage);

    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) {
      messages_.refuse(Refusal::DamagedImage);
    }
    const auto bits = field<std::uint16_t>(t, TIFFTAG_BITSPERSAMPLE);
    const auto format = field<std::uint16_t>(t, TIFFTAG_SAMPLEFORMAT);
    samples_ = field<std::uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL);
    planar_ = field<std::uint16_t>(t, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;

    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT) throw Refused(Refusal::UnsupportedSampleDepth);
    int colours = 0;
    if (photometric == PHOTOMETRIC_RGB) {
      colours = 3;
    } else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
      colours = 1;
      whiteIsZero_ = photometric == PHOTOMETRIC_MINISWHITE;
    } else {
      throw Refused(Refusal::UnsupportedColourSpace);
    }
    if (samples_ < colours) throw Refused(Refusal::UnsupportedLayout);
    grey_ = colours == 1;

    width_ = width;
    height_ = height;
    layout_.depth = bits;
    findAlpha(colours);
    const std::uint64_t bytesPerSample = bits / 8;
    checkFileHolds(std::uint64_t{width} * height * samples_ * bytesPerSample, fileBytes, expansionOf(compression));

    if (TIFFIsTiled(t)) {
      std::uint32_t tileWidth = 0, tileHeight = 0;
      if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight) ||
          tileWidth == 0 || tileHeight == 0) {
        throw Refused(Refusal::DamagedImage);
      }
      tileWidth_ = tileWidth;
      bandRows_ = tileHeight;
      // A tile decodes from its own bytes in the file.
      const std::uint64_t tileBytes = std::uint64_t{tileWidth} * tileHeight * (planar_ ? 1 : samples_) * bytesPerSample;
      checkFileHolds(tileBytes, fileBytes, expansionOf(compression));
      tile_.resize(static_cast<std::size_t>(tileBytes));
    } else if (planar_) {
      bandRows_ = std::max<std::uint32_t>(1, field<std::uint32_t>(t, TIFFTAG_ROWSPERSTRIP));
    } else {
      bandRows_ = 1;  // read by scanline: libtiff holds one strip's compressed bytes
    }
    bandRows_ = std::min<std::int64_t>(bandRows_, std::max<std::int64_t>(height_, 1));
    if (TIFFScanlineSize64(t) != static_cast<std::uint64_t>(width_) * (planar_ ? 1 : samples_) * bytesPerSample) {
      throw Refused(Refusal::DamagedImage);
    }

    takeProfile();
    takeMetadata(readMetadata(fileBytes));
  }

  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override {
    const std::int64_t rowBytes = width_ * layout_.bytesPerPixel();
    std::int64_t done = 0;
    while (done < count && rowsRead_ < height_) {
      if (rowsRead_ == bandStart_ + bandHeld_) readBand();
      const std::int64_t rows = std::min(count - done, bandStart_ + bandHeld_ - rowsRead_);
      for (std::int64_t k = 0; k < rows; ++k) {
        const std::int64_t bandRow = rowsRead_ + k - bandStart_;
        std::uint8_t* row = out + (done + k) * rowBytes;
        if (layout_.depth == 16) {
          convertRow(reinterpret_cast<const std::uint16_t*>(band_.data()), bandRow,
                     reinterpret_cast<std::uint16_t*>(row));
        } else {
          convertRow(band_.data(), bandRow, row);
        }
        if (alphaAssociated_) unassociateAlpha(row, width_, layout_);
      }
      done += rows;
      rowsRead_ += rows;
    }
    if (rowsRead_ == height_) band_ = std::vector<std::uint8_t>();
    return done;
  }

 private:
  // The band of rows from bandStart_ on: a strip of every plane, a row of
  // tiles, or one scanline; in band_ as planes of bandRows_ rows (planar)
  // or rows of interleaved samples (chunky), of the image's width.
  void readBand() {
    TIFF* t = tiff_.get();
    bandStart_ = rowsRead_;
    bandHeld_ = std::min<std::int64_t>(bandRows_, height_ - bandStart_);
    const std::int64_t bytesPerSample = layout_.bytesPerSample();
    const std::int64_t planes = planar_ ? samples_ : 1;
    const std::int64_t planeRowBytes = width_ * (planar_ ? 1 : samples_) * bytesPerSample;
    const std::int64_t planeBytes = bandRows_ * planeRowBytes;
    band_.resize(static_cast<std::size_t>(planes * planeBytes));
    const auto row = static_cast<std::uint32_t>(bandStart_);
    if (TIFFIsTiled(t)) {
      const std::int64_t tileRowBytes = tileWidth_ * (planar_ ? 1 : samples_) * bytesPerSample;
      for (std::int64_t plane = 0; plane < planes; ++plane) {
        for (std::int64_t x = 0; x < width_; x += tileWidth_) {
          const tstrile_t tile =
              TIFFComputeTile(t, static_cast<std::uint32_t>(x), row, 0, static_cast<std::uint16_t>(plane));
          if (TIFFReadEncodedTile(t, tile, tile_.data(), static_cast<tmsize_t>(tile_.size())) < 0) fail();
          const std::int64_t columns = std::min(tileWidth_, width_ - x);
          const std::int64_t used = columns * (planar_ ? 1 : samples_) * bytesPerSample;
          for (std::int64_t r = 0; r < bandHeld_; ++r) {
            std::memcpy(
                band_.data() + plane * planeBytes + r * planeRowBytes + x * (planar_ ? 1 : samples_) * bytesPerSample,
                tile_.data() + r * tileRowBytes, static_cast<std::size_t>(used));
          }
        }
      }
    } else if (planar_) {
      for (std::int64_t plane = 0; plane < planes; ++plane) {
        const tstrile_t strip = TIFFComputeStrip(t, row, static_cast<std::uint16_t>(plane));
        const tmsize_t want = static_cast<tmsize_t>(bandHeld_ * planeRowBytes);
        if (TIFFReadEncodedStrip(t, strip, band_.data() + plane * planeBytes, want) < want) fail();
      }
    } else {
      if (TIFFReadScanline(t, band_.data(), row, 0) < 0) fail();
    }
    if (messages_.failed) fail();
  }

  [[noreturn]] void fail() const { messages_.refuse(Refusal::DamagedImage); }

  // The extra samples after the colours: the first marked as alpha,
  // associated (premultiplied) or not, is the rows' alpha; the others, and
  // any marked unspecified (ExtraSamples 0, or no tag at all), are left
  // out: they may hold anything (a mask, a depth), not an alpha.
  void findAlpha(int colours) {
    std::uint16_t count = 0;
    const std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds);
    for (int i = 0; i < count && kinds != nullptr && colours + i < samples_; ++i) {
      if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) {
        layout_.alpha = true;
        alphaAssociated_ = kinds[i] == EXTRASAMPLE_ASSOCALPHA;
        alphaSample_ = colours + i;
        return;
      }
    }
  }

  // The profile's tag, or why it is left out: libtiff dropped it as
  // damaged, or it does not describe the pixels (reader.h).
  void takeProfile() {
    std::uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff_.get(), TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile != nullptr) {
      takeIccProfile(std::string(static_cast<const char*>(profile), profileLength), grey_);
    } else if (messages_.profileWarning[0] != '\0') {
      leaveIccProfileOut("libtiff dropped its tag (" + std::string(messages_.profileWarning) + ")");
    }
  }

  // The file's XMP packet, resolution and EXIF (exif.h: made of its tags),
  // read through a handle of their own, which moves between directories;
  // libtiff's complaints there leave a part out, but never refuse the file.
  ImageMetadata readMetadata(std::uint64_t fileBytes) {
    ImageMetadata metadata;
    TIFF* t = tiff_.get();
    std::uint32_t xmpLength = 0;
    void* xmp = nullptr;
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &xmpLength, &xmp) && xmp != nullptr) {
      metadata.xmp.assign(static_cast<const char*>(xmp), xmpLength);
    }
    metadata.resolution = tiffResolution(t);
    Messages ignored;
    // libtiff reads a file's header from where the source stands.
    if (!source().seek(0)) return metadata;
    const Options options(ignored, std::max<std::uint64_t>(fileBytes, std::uint64_t{1} << 24) * 2);
    const TiffHandle other(TIFFClientOpenExt("image", "rm", &source_, readSource, refuseWrite, seekSource, closeNothing,
                                             sourceLength, noMapping, noUnmapping, options.options));
    if (other && !ignored.failed) metadata.exif = exifOfTiff(other.get());
    return metadata;
  }

  // Row `bandRow` of the band as blue, green, red (and alpha).
  template <class Sample>
  void convertRow(const Sample* band, std::int64_t bandRow, Sample* out) const {
    const std::int64_t planeSamples = bandRows_ * width_ * (planar_ ? 1 : samples_);
    const std::int64_t pixelStep = planar_ ? 1 : samples_;
    const std::int64_t sampleStep = planar_ ? planeSamples : 1;
    const Sample* p = band + bandRow * width_ * pixelStep;
    const Sample most = std::numeric_limits<Sample>::max();
    const int channels = layout_.channels();
    for (std::int64_t x = 0; x < width_; ++x, p += pixelStep, out += channels) {
      if (grey_) {
        const Sample v = whiteIsZero_ ? static_cast<Sample>(most - p[0]) : p[0];
        out[0] = out[1] = out[2] = v;
      } else {
        out[0] = p[2 * sampleStep];
        out[1] = p[sampleStep];
        out[2] = p[0];
      }
      if (layout_.alpha) out[3] = p[alphaSample_ * sampleStep];
    }
  }

  Source source_;
  Messages messages_;
  TiffHandle tiff_;
  std::uint16_t samples_ = 0;
  std::int64_t alphaSample_ = 0;  // which sample of a pixel is alpha, when there is one
  bool planar_ = false;
  bool grey_ = false;
  bool whiteIsZero_ = false;
  std::int64_t tileWidth_ = 0;
  std::int64_t bandRows_ = 1;
  std::int64_t bandStart_ = 0;
  std::int64_t bandHeld_ = 0;
  std::int64_t rowsRead_ = 0;
  std::vector<std::uint8_t> band_;
  std::vector<std::uint8_t> tile_;
};

// ---------------------------------------------------------------------------
// Writing. libtiff appends strips and, at the end, writes the directory and
// goes back to put its offset into the header: the bytes go to the sink at
// their offsets, or into memory where the sink cannot take offsets.

struct Sink {
  explicit Sink(ByteSink& sink) : out(sink), seekable(sink.seekable()) {}
  ByteSink& out;
  bool seekable;
  HeldFailure failure;
  std::uint64_t position = 0;
  std::uint64_t end = 0;
  std::uint64_t appended = 0;      // where the sink's appending write goes on
  std::vector<std::uint8_t> held;  // everything, when not seekable
};

tmsize_t writeSink(thandle_t handle, void* data, tmsize_t size) {
  auto* sink = static_cast<Sink*>(handle);
  const auto count = static_cast<std::size_t>(size);
  const bool written = sink->failure.run([&] {
    if (!sink->seekable) {
      if (sink->held.size() < sink->position + count)
        sink->held.resize(static_cast<std::size_t>(sink->position + count));
      std::memcpy(sink->held.data() + sink->position, data, count);
    } else if (sink->position == sink->appended) {
      sink->out.write(data, count);
      sink->appended += count;
    } else {
      sink->out.writeAt(sink->position, data, count);
    }
  });
  if (!written) return -1;
  sink->position += count;
  sink->end = std::max(sink->end, sink->position);
  return size;
}

tmsize_t readSink(thandle_t handle, void* data, tmsize_t size) {
  // libtiff reads back only what it wrote, and only from a file held here.
  auto* sink = static_cast<Sink*>(handle);
  if (sink->seekable || sink->position >= sink->held.size()) return 0;
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(size), sink->held.size() - sink->position);
  std::memcpy(data, sink->held.data() + sink->position, count);
  sink->position += count;
  return static_cast<tmsize_t>(count);
}

toff_t seekSink(thandle_t handle, toff_t offset, int whence) {
  auto* sink = static_cast<Sink*>(handle);
  const std::uint64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink->position : sink->end;
  sink->position = from + offset;
  return sink->position;
}

toff_t sinkLength(thandle_t handle) { return static_cast<Sink*>(handle)->end; }

// Strips of about this many bytes: Deflate finds its matches within a strip.
constexpr std::int64_t kStripBytes = std::int64_t{1} << 18;

// libdeflate's levels for the strips, chosen by measurement against zlib's
// level 6 (libtiff's own Deflate, these outputs' bytes before) on
// photographs, drawn pictures, icons and 16-bit images: level 6, and 7 for a
// strip that compresses below a tenth (tiff_strip.h), keeps each kind
// within 2 % of zlib's size (photographs 1 % smaller) in 0.4 of its
// processor time; 5 makes drawn pictures 7 % larger, 7 throughout takes 0.6
// of zlib's time. The error map takes level 1: the time of zlib's level 1
// with runs alone, which it had before, and about 6 % larger.
constexpr int kLevel = 6;
constexpr int kFinerLevel = 7;
constexpr int kErrorMapLevel = 1;

class TiffEncoder final : public ImageEncoder {
 public:
  TiffEncoder(ByteSink& out, const ImageHeader& header)
      : sink_(out),
        width_(header.width),
        height_(header.height),
        layout_(header.layout),
        alphaAssociated_(header.alphaAssociated),
        exif_(header.metadata.exif) {
    silenceProcessWideHandlers();
    const std::int64_t rowBytes = width_ * layout_.bytesPerPixel();
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height_);
    // Classic TIFF addresses 4 GiB; a larger image, even compressed, or a
    // profile of more than a gigabyte beside it, needs BigTIFF.
    const bool big = pixelBytes > (1ull << 31) || header.iccProfile.size() > (1ull << 30);
    if (!sink_.seekable) {
      holdWhole(pixelBytes + header.iccProfile.size() + header.metadata.exif.size() + header.metadata.xmp.size());
    }
    const Options options(messages_, std::uint64_t{1} << 40);
    tiff_.reset(TIFFClientOpenExt("image", big ? "w8" : "w", &sink_, readSink, writeSink, seekSink, closeNothing,
                                  sinkLength, noMapping, noUnmapping, options.options));
    if (!tiff_) fail();
    TIFF* t = tiff_.get();
    // The EXIF's own directories come first: libtiff writes them only
    // before the image's directory is begun.
    keepMetadataOut([&] { exif_.writeDirectories(t); });
    const auto samples = static_cast<std::uint16_t>(layout_.channels());
    const std::int64_t stripRows =
        std::clamp<std::int64_t>(kStripBytes / std::max<std::int64_t>(rowBytes, 1), 1, height_);
    bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width_)) &&
               TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height_)) &&
               TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(layout_.depth)) &&
               TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
               TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(SAMPLEFORMAT_UINT)) &&
               TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(PHOTOMETRIC_RGB)) &&
               TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG)) &&
               TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(exif_.orientation())) &&
               TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(COMPRESSION_ADOBE_DEFLATE)) &&
               TIFFSetField(t, TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(PREDICTOR_HORIZONTAL)) &&
               TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(stripRows));
    if (set && layout_.alpha) {
      const std::uint16_t extra[1] = {alphaAssociated_ ? std::uint16_t{EXTRASAMPLE_ASSOCALPHA}
                                                       : std::uint16_t{EXTRASAMPLE_UNASSALPHA}};
      set = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(1), extra);
    }
    if (set && !header.iccProfile.empty()) {
      set = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(header.iccProfile.size()),
                         header.iccProfile.data());
    }
    if (!set || messages_.failed) fail();
    setMetadata(header.metadata);
    stripRows_ = stripRows;
    // Two strips a core in flight, and the one taking rows.
    const std::ptrdiff_t count = 2 * std::max<std::ptrdiff_t>(strips_.helpers(), 1) + 1;
    const int level = header.diagnostic ? kErrorMapLevel : kLevel;
    const int finer = header.diagnostic ? 0 : kFinerLevel;
    for (std::ptrdiff_t k = 0; k < count; ++k)
      strips_.addSlot(std::make_unique<Strip>(static_cast<std::size_t>(stripRows * rowBytes), level, finer));
  }

  void encodeRows(const std::uint8_t* rows, std::int64_t count) override {
    const std::int64_t rowBytes = width_ * layout_.bytesPerPixel();
    for (std::int64_t k = 0; k < count; ++k, rows += rowBytes) {
      if (filling_ == nullptr) filling_ = &strips_.next([this](Strip& done) { write(done); });
      Strip& strip = *filling_;
      // Our rows are blue, green, red; TIFF's red, green, blue.
      std::uint8_t* row = strip.rows.data() + static_cast<std::size_t>(strip.held * rowBytes);
      if (layout_.depth == 16) {
        toRgb(reinterpret_cast<const std::uint16_t*>(rows), reinterpret_cast<std::uint16_t*>(row));
      } else {
        toRgb(rows, row);
      }
      if (alphaAssociated_) associateAlpha(row, width_, layout_);
      ++strip.held;
      ++rowsWritten_;
      if (strip.held == stripRows_ || rowsWritten_ == height_) handIn(strip);
    }
  }

  void finish() override {
    strips_.finish([this](Strip& done) { write(done); });
    // TIFFClose writes what is left and the directory, but cannot say that
    // it failed: the directory is written first, and checked.
    if (!TIFFWriteDirectory(tiff_.get())) fail();
    tiff_.reset();
    if (messages_.failed) fail();
    if (!sink_.held.empty()) sink_.out.write(sink_.held.data(), sink_.held.size());
  }

 private:
  // The sink's own refusal, or else libtiff's.
  [[noreturn]] void fail() {
    sink_.failure.rethrow();
    messages_.refuse(Refusal::WriteFailed);
  }

  // A strip: its rows as TIFF stores them, then compressed as a Deflate
  // strip is, each on its own: the horizontal predictor (each sample less
  // the one of its channel to its left, in whole samples of the depth, in
  // the machine's order, which is the file's), then one whole zlib stream
  // (tiff_strip.h). The strips are made on every core and written in order
  // as they are (TIFFWriteRawStrip); their bytes depend on the rows alone.
  struct Strip {
    Strip(std::size_t bytes, int level, int finer)
        : compressor(level, finer), rows(bytes), out(compressor.bound(bytes)) {}
    StripCompressor compressor;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> out;
    std::int64_t held = 0;  // rows in it
    std::size_t outBytes = 0;
    std::uint32_t index = 0;
  };

  void handIn(Strip& strip) {
    strip.index = nextIndex_++;
    Strip* const s = &strip;
    const std::size_t rowBytes = static_cast<std::size_t>(width_ * layout_.bytesPerPixel());
    const int samples = layout_.channels();
    const bool wide = layout_.depth == 16;
    strips_.handIn([s, rowBytes, samples, wide] {
      for (std::int64_t r = 0; r < s->held; ++r) {
        std::uint8_t* row = s->rows.data() + static_cast<std::size_t>(r) * rowBytes;
        if (wide) {
          predict(reinterpret_cast<std::uint16_t*>(row), rowBytes / 2, samples);
        } else {
          predict(row, rowBytes, samples);
        }
      }
      s->outBytes = s->compressor.compress(s->rows.data(), static_cast<std::size_t>(s->held) * rowBytes, s->out.data());
    });
    filling_ = nullptr;
  }

  // Writes a strip whose job is done; it is free again.
  void write(Strip& strip) {
    strip.held = 0;
    if (TIFFWriteRawStrip(tiff_.get(), strip.index, strip.out.data(), static_cast<tmsize_t>(strip.outBytes)) < 0 ||
        messages_.failed) {
      fail();
    }
  }

  // The horizontal predictor on a row of `count` samples.
  template <class Sample>
  static void predict(Sample* row, std::size_t count, int samples) {
    const auto step = static_cast<std::size_t>(samples);
    for (std::size_t i = count; i-- > step;) row[i] = static_cast<Sample>(row[i] - row[i - step]);
  }

  // Runs a step of writing metadata: libtiff's complaints there leave a
  // value or a directory out, and are not the file's failure; the sink's
  // own refusal is.
  template <class Step>
  void keepMetadataOut(Step&& step) {
    const Messages before = messages_;
    step();
    sink_.failure.rethrow();
    messages_ = before;
  }

  // The metadata's tags of the image directory: the EXIF's text tags and
  // pointers, the XMP packet, the resolution.
  void setMetadata(const ImageMetadata& metadata) {
    TIFF* t = tiff_.get();
    keepMetadataOut([&] {
      exif_.setImageTags(t);
      if (!metadata.xmp.empty()) {
        TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmp.size()), metadata.xmp.data());
      }
      setTiffResolution(t, metadata.resolution);
    });
  }

  // A sink that cannot take offsets gets the file at the end: it is held
  // whole, at most about `bytes` (its samples uncompressed, the profile
  // and the metadata), taken at once so that it is not copied as it grows.
  void holdWhole(std::uint64_t bytes) {
    checkMemoryLimit(bytes, "a TIFF of " + imageSizeText(width_, height_) + " written into a pipe",
                     "to be held until its end");
    sink_.held.reserve(static_cast<std::size_t>(bytes));
  }

  template <class Sample>
  void toRgb(const Sample* in, Sample* out) const {
    const int channels = layout_.channels();
    for (std::int64_t x = 0; x < width_; ++x, in += channels, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (channels == 4) out[3] = in[3];
    }
  }

  Sink sink_;
  Messages messages_;
  TiffHandle tiff_;  // after the sink, which it writes to: closed first
  std::int64_t width_;
  std::int64_t height_;
  PixelLayout layout_;
  bool alphaAssociated_;
  std::int64_t rowsWritten_ = 0;
  std::int64_t stripRows_ = 1;
  Strip* filling_ = nullptr;
  std::uint32_t nextIndex_ = 0;
  TiffExif exif_;
  JobRing<Strip> strips_{std::min<std::ptrdiff_t>(cores(), 8)};  // used in turn; last: its helpers end first
};

bool isTiff(const std::uint8_t* bytes, std::size_t count) {
  if (count < 4) return false;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0;
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
  return little || big;
}

}  // namespace

extern const ImageFormat kTiffFormat = {
    "TIFF",
    ".tif .tiff",
    isTiff,
    // The profile's tag counts its bytes in 32 bits. Metadata: what the
    // readers take.
    {1,
     std::numeric_limits<std::uint32_t>::max(),
     true,
     true,
     std::numeric_limits<std::uint32_t>::max(),
     {kLargestMetadata, kLargestMetadata, true}},
    readerOf<TiffReader>,
    encoderOf<TiffEncoder>,
    true,
    "",
    "TIFF of 8 or 16 bits, RGB or grey, with or without alpha (associated or not; other extra samples left out), "
    "chunky or planar, in strips or tiles, uncompressed or compressed by LZW, Deflate or PackBits",
    "",
    "Deflate",
    "a TIFF file (Deflate with the horizontal predictor)",
};

}  // namespace tint
