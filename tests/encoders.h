// Image files made directly with libpng, libtiff, libjpeg and libwebp, in
// layouts the programs' own writers never make (palette, grey, interlaced,
// planar, tiled, LZW, PackBits, progressive, CMYK, lossy WebP, ...): the
// inputs the readers are tested on, and the fuzzers' seeds. Independent of
// the code under test.
#pragma once

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// A picture as files store it: `channels` samples a pixel in the file's
// order (grey; grey, alpha; red, green, blue; red, green, blue, alpha), top
// line first, each sample within the depth's range.
struct Samples {
  int width = 0;
  int height = 0;
  int channels = 3;
  int depth = 8;
  std::vector<std::uint16_t> values;

  std::uint16_t at(int x, int y, int c) const {
    return values[static_cast<std::size_t>((y * width + x) * channels + c)];
  }
};

// A picture with no symmetry in every channel, at any depth and channel
// count; the largest and smallest samples of the depth appear in it.
inline Samples asymmetricSamples(int width, int height, int channels, int depth) {
  Samples s{width, height, channels, depth, {}};
  const std::uint32_t most = depth == 16 ? 65535u : (1u << depth) - 1u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        const auto uc = static_cast<std::uint32_t>(c);
        const std::uint32_t v =
            (37u * ux + 101u * uy * (uc + 1) + 53u * uc + (depth == 16 ? 7919u * (ux ^ uy) : 0u)) % (most + 1);
        s.values.push_back(static_cast<std::uint16_t>((x == 0 && y == 0) ? most : (x == 1 && y == 0) ? 0 : v));
      }
    }
  }
  return s;
}

// A picture with what makes each filter win somewhere: a flat band, a
// gradient, a pattern and noise, the bands of the rows in a changing order
// down the picture.
inline Samples mixedSamples(int width, int height, int channels, int depth) {
  Samples s{width, height, channels, depth, {}};
  const std::uint32_t most = depth == 16 ? 65535u : 255u;
  std::uint64_t state = 88172645463325252ull;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        std::uint32_t v = 0;
        switch ((4 * x / width + y / 97) % 4) {
          case 0:
            v = 200u * (static_cast<std::uint32_t>(c) + 1);
            break;
          case 1:
            v = (ux * 3 + uy * 2) * (depth == 16 ? 211u : 1u);
            break;
          case 2:
            v = ((ux / 3) ^ (uy / 5)) * 37u;
            break;
          default:
            v = static_cast<std::uint32_t>(state >> 40);
            break;
        }
        s.values.push_back(static_cast<std::uint16_t>(v % (most + 1)));
      }
    }
  }
  return s;
}

// ---- PNG ----------------------------------------------------------------------

struct PngOptions {
  int colourType = PNG_COLOR_TYPE_RGB;  // of the file; PALETTE takes the samples as indices
  bool interlaced = false;
  std::vector<png_color> palette;  // for PNG_COLOR_TYPE_PALETTE
  std::vector<png_byte> paletteAlpha;
  std::string iccProfile;
};

[[noreturn]] inline void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The rows of a PNG file, packed as it stores them.
inline std::vector<std::vector<png_byte>> pngRows(const Samples& s) {
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(s.height));
  for (int y = 0; y < s.height; ++y) {
    std::vector<png_byte>& row = rows[static_cast<std::size_t>(y)];
    const int perRow = s.width * s.channels;
    row.assign(static_cast<std::size_t>((perRow * s.depth + 7) / 8), 0);
    for (int i = 0; i < perRow; ++i) {
      const std::uint16_t v = s.values[static_cast<std::size_t>(y * perRow + i)];
      if (s.depth == 16) {
        row[static_cast<std::size_t>(2 * i)] = static_cast<png_byte>(v >> 8);
        row[static_cast<std::size_t>(2 * i + 1)] = static_cast<png_byte>(v & 255);
      } else if (s.depth == 8) {
        row[static_cast<std::size_t>(i)] = static_cast<png_byte>(v);
      } else {  // packed from the most significant bits on
        const int bit = i * s.depth;
        row[static_cast<std::size_t>(bit / 8)] |= static_cast<png_byte>(v << (8 - s.depth - bit % 8));
      }
    }
  }
  return rows;
}

// libpng's part, apart, so that nothing with a destructor lies between its
// setjmp and the libpng calls.
inline bool pngEncode(FILE* file, const Samples& s, const PngOptions& o, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.depth, o.colourType,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!o.palette.empty()) png_set_PLTE(png, info, o.palette.data(), static_cast<int>(o.palette.size()));
  if (!o.paletteAlpha.empty()) {
    png_set_tRNS(png, info, o.paletteAlpha.data(), static_cast<int>(o.paletteAlpha.size()), nullptr);
  }
  if (!o.iccProfile.empty()) {
    png_set_iCCP(png, info, "test", 0, reinterpret_cast<png_const_bytep>(o.iccProfile.data()),
                 static_cast<png_uint_32>(o.iccProfile.size()));
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

inline void writePngFile(const std::string& path, const Samples& s, const PngOptions& o = {}) {
  std::vector<std::vector<png_byte>> rows = pngRows(s);
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  const bool written = pngEncode(file, s, o, pointers.data());
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// ---- TIFF ---------------------------------------------------------------------

struct TiffOptions {
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  bool planar = false;
  int tile = 0;          // tile width and height (a multiple of 16); 0 for strips
  int rowsPerStrip = 2;  // several strips even for small pictures
  bool bigEndian = false;
  std::uint16_t extraSample = EXTRASAMPLE_UNASSALPHA;  // what every sample after the colours is
  std::vector<std::uint16_t> extraSamples;             // each one's kind, where they differ
  bool extraSamplesTag = true;                         // false: the file says nothing of them
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::string iccProfile;
  bool deflateWithZlib = false;  // Deflate by zlib even where libtiff has libdeflate
};

inline void writeTiffFile(const std::string& path, const Samples& s, const TiffOptions& o = {}) {
  TIFF* tiff = TIFFOpen(path.c_str(), o.bigEndian ? "wb" : "wl");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path);
  const auto spp = static_cast<std::uint16_t>(s.channels);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(s.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(s.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(s.depth));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, o.sampleFormat);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, o.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               static_cast<std::uint16_t>(o.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, o.compression);
  if (o.deflateWithZlib) TIFFSetField(tiff, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
  if (o.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, o.predictor);
  const int colours = o.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (s.channels > colours && o.extraSamplesTag) {
    std::vector<std::uint16_t> extra(static_cast<std::size_t>(s.channels - colours), o.extraSample);
    if (!o.extraSamples.empty()) extra = o.extraSamples;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  if (!o.iccProfile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(o.iccProfile.size()), o.iccProfile.data());
  }
  const int bytes = s.depth / 8;
  const int planes = o.planar ? s.channels : 1;
  const int perPixel = o.planar ? 1 : s.channels;
  // The samples of plane p of the pixels (x, y), x0 <= x < x0 + w, as the file stores them.
  auto put = [&](std::vector<unsigned char>& out, std::size_t at, std::uint16_t v) {
    if (bytes == 2) {
      std::memcpy(out.data() + at, &v, 2);  // libtiff writes the native order as the file's
    } else {
      out[at] = static_cast<unsigned char>(v);
    }
  };
  bool ok = true;
  if (o.tile > 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(o.tile));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(o.tile));
    std::vector<unsigned char> tile(static_cast<std::size_t>(o.tile * o.tile * perPixel * bytes));
    for (int p = 0; p < planes; ++p) {
      for (int ty = 0; ty < s.height; ty += o.tile) {
        for (int tx = 0; tx < s.width; tx += o.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = ty; y < std::min(ty + o.tile, s.height); ++y) {
            for (int x = tx; x < std::min(tx + o.tile, s.width); ++x) {
              for (int c = 0; c < perPixel; ++c) {
                const std::size_t at =
                    static_cast<std::size_t>((((y - ty) * o.tile + (x - tx)) * perPixel + c) * bytes);
                put(tile, at, s.at(x, y, o.planar ? p : c));
              }
            }
          }
          ok = ok && TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0,
                                   static_cast<std::uint16_t>(p)) >= 0;
        }
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(o.rowsPerStrip));
    std::vector<unsigned char> row(static_cast<std::size_t>(s.width * perPixel * bytes));
    for (int p = 0; p < planes; ++p) {
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          for (int c = 0; c < perPixel; ++c) {
            put(row, static_cast<std::size_t>((x * perPixel + c) * bytes), s.at(x, y, o.planar ? p : c));
          }
        }
        ok = ok &&
             TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(p)) >= 0;
      }
    }
  }
  TIFFClose(tiff);
  if (!ok) throw std::runtime_error("libtiff failed writing " + path);
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;  // of the samples: JCS_RGB, JCS_GRAYSCALE, JCS_CMYK
  bool progressive = false;
  int quality = 95;
  std::string iccProfile;
  // The luma's sampling factors against the chroma's: 2 × 2 is 4:2:0,
  // libjpeg's default; 2 × 1 is 4:2:2, 1 × 1 is 4:4:4.
  int lumaAcross = 2, lumaDown = 2;
};

struct JpegTestErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] inline void jpegFailed(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegTestErrors*>(common->err)->jump, 1);
}

// libjpeg's part, apart, so that nothing with a destructor lies between its
// setjmp and the libjpeg calls.
inline bool jpegEncode(FILE* file, const Samples& s, const JpegOptions& o, JSAMPLE* samples) {
  jpeg_compress_struct compress{};
  JpegTestErrors errors;
  compress.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFailed;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&compress);
    return false;
  }
  jpeg_create_compress(&compress);
  jpeg_stdio_dest(&compress, file);
  compress.image_width = static_cast<JDIMENSION>(s.width);
  compress.image_height = static_cast<JDIMENSION>(s.height);
  compress.input_components = s.channels;
  compress.in_color_space = o.space;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, o.quality, TRUE);
  if (o.space == JCS_RGB) {
    compress.comp_info[0].h_samp_factor = o.lumaAcross;
    compress.comp_info[0].v_samp_factor = o.lumaDown;
  }
  if (o.progressive) jpeg_simple_progression(&compress);
  jpeg_start_compress(&compress, TRUE);
  if (!o.iccProfile.empty()) {
    jpeg_write_icc_profile(&compress, reinterpret_cast<const JOCTET*>(o.iccProfile.data()),
                           static_cast<unsigned int>(o.iccProfile.size()));
  }
  for (int y = 0; y < s.height; ++y) {
    JSAMPROW row = samples + static_cast<std::size_t>(y * s.width * s.channels);
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);
  return true;
}

inline void writeJpegFile(const std::string& path, const Samples& s, const JpegOptions& o = {}) {
  std::vector<JSAMPLE> samples(s.values.begin(), s.values.end());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  const bool written = jpegEncode(file, s, o, samples.data());
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// The samples of a JPEG file as libjpeg decodes them into RGB with its
// accurate integer DCT, red, green, blue per pixel; empty when it fails.
inline bool jpegDecode(FILE* file, std::vector<JSAMPLE>* rgb) {
  jpeg_decompress_struct decompress{};
  JpegTestErrors errors;
  decompress.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegFailed;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&decompress);
    return false;
  }
  jpeg_create_decompress(&decompress);
  jpeg_stdio_src(&decompress, file);
  jpeg_read_header(&decompress, TRUE);
  decompress.out_color_space = JCS_RGB;
  decompress.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&decompress);
  rgb->resize(static_cast<std::size_t>(decompress.output_width) * decompress.output_height * 3);
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = rgb->data() + static_cast<std::size_t>(decompress.output_scanline) * decompress.output_width * 3;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  return true;
}

inline std::vector<JSAMPLE> readJpegRgb(const std::string& path) {
  std::vector<JSAMPLE> rgb;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return rgb;
  if (!jpegDecode(file, &rgb)) rgb.clear();
  std::fclose(file);
  return rgb;
}

// ---- WebP ---------------------------------------------------------------------

struct WebpOptions {
  bool lossless = false;
  float quality = 90;
  bool exact = false;  // lossless: colours under a transparent alpha kept
  std::string iccProfile;
};

// 8-bit samples of 3 (RGB) or 4 (RGBA) channels.
inline void writeWebpFile(const std::string& path, const Samples& s, const WebpOptions& o = {}) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = o.lossless ? 1 : 0;
  config.quality = o.quality;
  config.exact = o.exact ? 1 : 0;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.use_argb = 1;
  picture.width = s.width;
  picture.height = s.height;
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < s.values.size(); i += static_cast<std::size_t>(s.channels)) {
    for (int c = 0; c < 3; ++c) rgba.push_back(static_cast<std::uint8_t>(s.values[i + static_cast<std::size_t>(c)]));
    rgba.push_back(s.channels == 4 ? static_cast<std::uint8_t>(s.values[i + 3]) : 255);
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool encoded = WebPPictureImportRGBA(&picture, rgba.data(), 4 * s.width) && WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  if (!encoded) throw std::runtime_error("libwebp failed encoding " + path);
  if (!o.iccProfile.empty()) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    const WebPData profile{reinterpret_cast<const std::uint8_t*>(o.iccProfile.data()), o.iccProfile.size()};
    WebPData assembled{nullptr, 0};
    const bool muxed = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
                       WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK &&
                       WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!muxed) throw std::runtime_error("libwebp failed adding a profile to " + path);
    bytes.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// A WebP file as libwebp decodes it: red, green, blue, alpha per pixel, and
// its ICC profile; empty samples when it fails.
struct WebpDecoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::string iccProfile;
};

inline WebpDecoded readWebpRgba(const std::string& path) {
  WebpDecoded d;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return d;
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &d.width, &d.height);
  if (rgba == nullptr) return d;
  d.rgba.assign(rgba, rgba + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height) * 4);
  WebPFree(rgba);
  const WebPData whole{data, bytes.size()};
  WebPDemuxer* demux = WebPDemux(&whole);
  WebPChunkIterator chunk;
  if (demux != nullptr && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    d.iccProfile.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return d;
}

// ---- associated alpha -----------------------------------------------------------

// Samples whose colours are each at most their pixel's alpha, as every
// premultiplied colour is; the alpha is the last channel.
inline Samples premultipliedSamples(int width, int height, int channels, int depth) {
  Samples s = asymmetricSamples(width, height, channels, depth);
  for (std::size_t p = 0; p < s.values.size(); p += static_cast<std::size_t>(channels)) {
    const std::uint32_t alpha = s.values[p + static_cast<std::size_t>(channels) - 1];
    for (std::size_t c = p; c + 1 < p + static_cast<std::size_t>(channels); ++c) {
      s.values[c] = static_cast<std::uint16_t>(s.values[c] % (alpha + 1));
    }
  }
  return s;
}

// Pixels of four samples, alpha last, from associated (premultiplied)
// samples to their colour, worked out apart from image/alpha.h, in
// doubles: round(s × M / a), halves up, at most M; black where alpha is 0.
inline void unassociate(std::vector<std::uint16_t>& pixels, int depth) {
  const double most = depth == 16 ? 65535.0 : 255.0;
  for (std::size_t p = 0; p + 3 < pixels.size(); p += 4) {
    const double a = pixels[p + 3];
    for (std::size_t c = p; c < p + 3; ++c) {
      pixels[c] = a == 0 ? 0 : static_cast<std::uint16_t>(std::min(most, std::floor(pixels[c] * most / a + 0.5)));
    }
  }
}

// A picture stored with associated alpha in a TIFF file, and its colours
// (unassociate) stored in a PNG file, which has unassociated alpha; the
// premultiplied samples are returned.
inline Samples writeAssociatedPair(const std::string& tiffPath, const std::string& pngPath, int width, int height,
                                   int depth) {
  const Samples associated = premultipliedSamples(width, height, 4, depth);
  Samples colours = associated;
  unassociate(colours.values, depth);
  TiffOptions tiff;
  tiff.extraSample = EXTRASAMPLE_ASSOCALPHA;
  writeTiffFile(tiffPath, associated, tiff);
  PngOptions png;
  png.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  writePngFile(pngPath, colours, png);
  return associated;
}

// ---- ICC profiles -------------------------------------------------------------

// A real profile from Debian's icc-profiles-free, or empty when the package
// is not installed.
inline std::string iccProfileFile(const std::string& name) {
  FILE* file = std::fopen(("/usr/share/color/icc/" + name).c_str(), "rb");
  if (file == nullptr) return std::string();
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// A real profile of RGB data, or empty as above.
inline std::string rgbProfileBytes() { return iccProfileFile("compatibleWithAdobeRGB1998.icc"); }

// A profile said to be of another colour space ("GRAY", "CMYK"): the same
// bytes, its header's data colour space changed.
inline std::string profileOfSpace(std::string profile, const char* space) {
  if (profile.size() >= 20) profile.replace(16, 4, space, 4);
  return profile;
}

// A profile of `bytes` bytes (a multiple of 4), whole as far as its header
// and tags go: `profile` with zeros after its tags' data and its header's
// length field saying so.
inline std::string profileOfSize(std::string profile, std::size_t bytes) {
  profile.resize(bytes, '\0');
  for (int k = 0; k < 4; ++k) profile[static_cast<std::size_t>(k)] = static_cast<char>(bytes >> (24 - 8 * k));
  return profile;
}

// A PNG file's bytes with an iCCP chunk holding `profile` as it is, whatever
// libpng thinks of it, put in by hand after the header; its CRC made wrong
// when asked.
inline std::string withIccpChunk(const std::string& png, const std::string& profile, bool wrongCrc = false) {
  std::string compressed(compressBound(static_cast<uLong>(profile.size())), '\0');
  uLongf size = static_cast<uLongf>(compressed.size());
  if (compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
               static_cast<uLong>(profile.size())) != Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  compressed.resize(size);
  const std::string chunk = std::string("iCCPicc", 7) + std::string(2, '\0') + compressed;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  if (wrongCrc) crc ^= 1;
  std::string length(4, '\0'), check(4, '\0');
  for (int k = 0; k < 4; ++k) {
    length[static_cast<std::size_t>(k)] = static_cast<char>((chunk.size() - 4) >> (24 - 8 * k));
    check[static_cast<std::size_t>(k)] = static_cast<char>(crc >> (24 - 8 * k));
  }
  constexpr std::size_t kAfterHeader = 8 + 25;  // the signature, then the IHDR chunk
  return png.substr(0, kAfterHeader) + length + chunk + check + png.substr(kAfterHeader);
}

}  // namespace testing_support
