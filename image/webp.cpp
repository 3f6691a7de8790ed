// The bound on pixels: every 16 × 16 macroblock of a lossy image carries
// its two intra prediction modes in the first partition, coded with the
// fixed key-frame probabilities, which cost more than a bit together
// (-log2(145/256) - log2(142/256) at the least), and libwebp refuses a
// partition that ends before its modes do: at most 8 macroblocks, 2048
// pixels, a byte. A lossless image has no such bound: a prefix code of a
// single symbol takes no bits at all, so a file of a few dozen bytes can
// claim the largest image the format allows (16383 × 16383), and libwebp's
// own encoder makes a flat image of that size in 10 KB. Its memory is
// bounded by the format's limit alone, which libwebp holds to.
#include "image/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "image/library_calls.h"
#include "image/reader.h"
#include "image/writer.h"
#include "platform/memorylimit.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// See above.
constexpr std::uint64_t kLossyPixelsPerByte = 2048;

std::uint32_t loadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

const char* statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:  // a partition ends before its data does
      return "not enough data";
    case VP8_STATUS_USER_ABORT:
      return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
  }
  return "unknown error";
}

[[noreturn]] void refuseStatus(VP8StatusCode status) {
  if (status == VP8_STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
  throw Refused(Refusal::DamagedImage, libraryMessage("WebP", statusText(status)));
}

struct Demuxer {
  WebPDemuxer* demux;
  ~Demuxer() { WebPDemuxDelete(demux); }
};

// The bytes of a file's first chunk of this name (the ICC profile's
// "ICCP", the metadata's "EXIF" and "XMP "); empty when it has none.
std::string chunkOf(WebPDemuxer* demux, const char* name) {
  std::string bytes;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, name, 1, &chunk)) {
    bytes.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return bytes;
}

class WebpReader final : public ImageReader {
 public:
  explicit WebpReader(std::unique_ptr<ByteSource> in) : ImageReader(kWebpFormat, std::move(in)) {
    const std::uint64_t fileBytes = source().length();
    // "RIFF", the size of what follows, "WEBP": the file is read as far as
    // the size says, once it is known to hold that much.
    std::uint8_t header[12];
    if (!readExactly(source(), header, sizeof header)) {
      throw Refused(Refusal::DamagedImage, "WebP: the file ends inside its header");
    }
    const std::uint64_t riffBytes = std::uint64_t{loadU32(header + 4)} + 8;
    if (riffBytes < sizeof header) throw Refused(Refusal::DamagedImage, "WebP: the header's size is too small");
    if (riffBytes > fileBytes) throw Refused(Refusal::DamagedImage, "WebP: the file is shorter than its header says");
    checkMemoryLimit(riffBytes, "a WebP file of " + std::to_string(riffBytes) + " bytes", "to be read");
    data_.resize(static_cast<std::size_t>(riffBytes));
    std::memcpy(data_.data(), header, sizeof header);
    if (!readExactly(source(), data_.data() + sizeof header, data_.size() - sizeof header)) {
      throw Refused(Refusal::DamagedImage, "WebP: the file ends early");
    }

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
    if (status != VP8_STATUS_OK) refuseStatus(status);
    if (features.has_animation) throw Refused(Refusal::UnsupportedLayout, "WebP: an animation, not a still image");
    width_ = features.width;
    height_ = features.height;
    const auto pixels = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
    if (features.format != 2) checkFileHolds(pixels, fileBytes, kLossyPixelsPerByte);  // 2: lossless
    layout_.alpha = features.has_alpha != 0;
    holdsWholeImage_ = true;
    // The file, the rows, and libwebp's own: a lossless image decodes into
    // 32-bit pixels of its own, a lossy one's alpha into a plane (and the
    // alpha's own lossless coding into another).
    const std::uint64_t working = features.format == 2 ? 4 * pixels : layout_.alpha ? 2 * pixels : 0;
    checkMemoryLimit(riffBytes + pixels * static_cast<std::uint64_t>(layout_.bytesPerPixel()) + working,
                     "a WebP of " + imageSizeText(width_, height_), "to decode");

    const WebPData whole{data_.data(), data_.size()};
    const Demuxer demuxer{WebPDemux(&whole)};
    if (demuxer.demux == nullptr) throw Refused(Refusal::DamagedImage, "WebP: its chunks do not fit together");
    takeIccProfile(chunkOf(demuxer.demux, "ICCP"), false);
    ImageMetadata metadata;
    metadata.exif = chunkOf(demuxer.demux, "EXIF");
    // Some writers put JPEG's name of the EXIF before it.
    if (metadata.exif.compare(0, kExifNameBytes, kExifName, kExifNameBytes) == 0)
      metadata.exif.erase(0, kExifNameBytes);
    metadata.xmp = chunkOf(demuxer.demux, "XMP ");
    takeMetadata(std::move(metadata));
  }

  std::int64_t readRows(std::uint8_t* out, std::int64_t count) override {
    if (!whole_.taken()) decode();
    return whole_.handOut(out, count);
  }

 private:
  void decode() {
    const std::int64_t rowBytes = width_ * layout_.bytesPerPixel();
    std::uint8_t* whole = whole_.take(rowBytes, height_);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) refuseStatus(VP8_STATUS_INVALID_PARAM);
    config.output.colorspace = layout_.alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = whole;
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = static_cast<std::size_t>(rowBytes * height_);
    const VP8StatusCode status = WebPDecode(data_.data(), data_.size(), &config);
    WebPFreeDecBuffer(&config.output);
    data_ = std::vector<std::uint8_t>();
    if (status != VP8_STATUS_OK) refuseStatus(status);
  }

  std::vector<std::uint8_t> data_;  // the file, until it is decoded
  WholeImage whole_;
};

// ---------------------------------------------------------------------------

struct Picture {
  WebPPicture picture;
  Picture() { WebPPictureInit(&picture); }
  ~Picture() { WebPPictureFree(&picture); }
};

struct MemoryWriter {
  WebPMemoryWriter writer;
  MemoryWriter() { WebPMemoryWriterInit(&writer); }
  ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
};

// libwebp leaves an alpha channel that is opaque everywhere out of a
// lossless file's header (its "alpha is used" bit, a hint), and a reader
// then finds no alpha. The bit is set, as the format allows, so that the
// file keeps the alpha channel it was given, as a PNG file does: "RIFF",
// size, "WEBP", "VP8L", size, the signature 0x2F, then 14 bits of width,
// 14 of height and the alpha bit, little-endian, in bytes 21 to 24.
void keepAlphaHint(WebPMemoryWriter& encoded) {
  if (encoded.size > 24 && std::memcmp(encoded.mem + 12, "VP8L", 4) == 0 && encoded.mem[20] == 0x2F) {
    encoded.mem[24] = static_cast<std::uint8_t>(encoded.mem[24] | 0x10);
  }
}

struct Mux {
  WebPMux* mux = WebPMuxNew();
  WebPData assembled{nullptr, 0};
  ~Mux() {
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
  }
};

// What encoding takes a pixel at most: the picture's 32-bit pixels, held
// until the end, libwebp's lossless encoder working on them, and the file
// it makes. Measured as the peak resident memory of tintapply writing
// random colours (the worst case for the encoder and the file) of 4, 9 and
// 16 million pixels: 35 bytes a pixel each time; a smooth picture takes
// half as much. A profile is copied in twice besides.
constexpr std::uint64_t kEncodingBytesPerPixel = 40;

[[noreturn]] void refuseEncoding(const WebPPicture& picture) {
  if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
      picture.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
    throw std::bad_alloc();
  }
  throw Refused(Refusal::WriteFailed,
                "WebP: the encoder failed (error " + std::to_string(static_cast<int>(picture.error_code)) + ")");
}

class WebpEncoder final : public ImageEncoder {
 public:
  WebpEncoder(ByteSink& out, const ImageHeader& header)
      : out_(out),
        width_(header.width),
        alpha_(header.layout.alpha),
        profile_(header.iccProfile),
        metadata_(header.metadata) {
    const auto pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    // The profile and the metadata are held twice at the end: as given and
    // in the file assembled.
    checkMemoryLimit(
        kEncodingBytesPerPixel * pixels + 2 * (profile_.size() + metadata_.exif.size() + metadata_.xmp.size()),
        "a WebP of " + imageSizeText(header.width, header.height), "to encode");
    WebPPicture& p = picture_.picture;
    p.use_argb = 1;
    p.width = static_cast<int>(header.width);
    p.height = static_cast<int>(header.height);
    if (!WebPPictureAlloc(&p)) refuseEncoding(p);
  }

  void encodeRows(const std::uint8_t* rows, std::int64_t count) override {
    // Blue, green, red (, alpha) bytes into libwebp's 0xAARRGGBB words.
    WebPPicture& p = picture_.picture;
    const int channels = alpha_ ? 4 : 3;
    for (std::int64_t k = 0; k < count; ++k, ++row_) {
      std::uint32_t* argb = p.argb + row_ * p.argb_stride;
      for (std::int64_t x = 0; x < width_; ++x, rows += channels) {
        const std::uint32_t a = alpha_ ? rows[3] : 0xFFu;
        argb[x] = a << 24 | std::uint32_t{rows[2]} << 16 | std::uint32_t{rows[1]} << 8 | rows[0];
      }
    }
  }

  void finish() override {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw Refused(Refusal::WriteFailed, "WebP: no encoder configuration");
    config.lossless = 1;
    config.exact = 1;  // colours under a transparent alpha stay as they are
    WebPPicture& p = picture_.picture;
    MemoryWriter encoded;
    p.writer = WebPMemoryWrite;
    p.custom_ptr = &encoded.writer;
    if (!WebPEncode(&config, &p)) refuseEncoding(p);
    WebPPictureFree(&p);  // the rows are encoded: their memory goes
    if (alpha_) keepAlphaHint(encoded.writer);
    if (profile_.empty() && metadata_.exif.empty() && metadata_.xmp.empty()) {
      out_.write(encoded.writer.mem, encoded.writer.size);
      return;
    }
    // The profile and the metadata in chunks of their own beside the image.
    Mux mux;
    const WebPData image{encoded.writer.mem, encoded.writer.size};
    const auto addChunk = [&](const char* name, const std::string& bytes) {
      const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
      return bytes.empty() || WebPMuxSetChunk(mux.mux, name, &data, 0) == WEBP_MUX_OK;
    };
    if (mux.mux == nullptr || WebPMuxSetImage(mux.mux, &image, 0) != WEBP_MUX_OK || !addChunk("ICCP", profile_) ||
        !addChunk("EXIF", metadata_.exif) || !addChunk("XMP ", metadata_.xmp) ||
        WebPMuxAssemble(mux.mux, &mux.assembled) != WEBP_MUX_OK) {
      throw Refused(Refusal::WriteFailed, "WebP: the profile or metadata could not be added");
    }
    out_.write(mux.assembled.bytes, mux.assembled.size);
  }

 private:
  ByteSink& out_;
  std::int64_t width_;
  bool alpha_;
  std::string profile_;
  ImageMetadata metadata_;
  Picture picture_;
  std::int64_t row_ = 0;
};

bool isWebp(const std::uint8_t* bytes, std::size_t count) {
  return count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

}  // namespace

extern const ImageFormat kWebpFormat = {
    "WebP",
    ".webp",
    isWebp,
    // The profile's chunk and the image share the RIFF's 32-bit size; so do
    // the EXIF and XMP chunks, which the readers take of up to
    // kLargestMetadata bytes. The resolution is the EXIF's alone.
    {1, WEBP_MAX_DIMENSION, false, true, std::uint64_t{1} << 31, {kLargestMetadata, kLargestMetadata, false}},
    readerOf<WebpReader>,
    encoderOf<WebpEncoder>,
    false,
    "",
    "lossy or lossless WebP, with or without alpha",
    "a WebP file",
    "lossless",
    "a lossless WebP file",
};

}  // namespace tint
