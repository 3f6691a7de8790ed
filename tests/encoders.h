// Image files made directly with libpng, libtiff, libjpeg and libwebp, in
// layouts the programs' own writers never make (palette, grey, interlaced,
// planar, tiled, LZW, PackBits, progressive, CMYK, lossy WebP, ...) and with
// the metadata a camera or an editor leaves (EXIF, XMP, resolution): the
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
#include <utility>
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

// ---- EXIF and XMP ---------------------------------------------------------------

// An EXIF made byte by byte as the EXIF standard lays it out, a TIFF
// structure: the header, the first directory (0), and the EXIF (1) and GPS
// (2) directories it points to when they have entries; each directory's
// values that do not fit in an entry follow it. In either byte order.
class ExifMaker {
 public:
  explicit ExifMaker(bool bigEndian = false) : big_(bigEndian) {}

  void ascii(int directory, std::uint16_t tag, const std::string& text) {
    add(directory, tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0');
  }
  void bytes(int directory, std::uint16_t tag, std::uint16_t type, const std::string& values) {
    add(directory, tag, type, static_cast<std::uint32_t>(values.size()), values);  // BYTE (1) or UNDEFINED (7)
  }
  void shorts(int directory, std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    std::string data;
    for (const std::uint16_t v : values) data += number(v, 2);
    add(directory, tag, 3, static_cast<std::uint32_t>(values.size()), data);
  }
  void rationals(int directory, std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) {
    std::string data;
    for (const auto& [numerator, denominator] : values) data += number(numerator, 4) + number(denominator, 4);
    add(directory, tag, 5, static_cast<std::uint32_t>(values.size()), data);
  }

  std::string bytes() const {
    std::vector<Entry> first = entries_[0];
    // The pointers to the other directories, their offsets filled in below.
    if (!entries_[1].empty()) first.push_back({34665, 4, 1, std::string(4, '\0')});
    if (!entries_[2].empty()) first.push_back({34853, 4, 1, std::string(4, '\0')});
    std::vector<std::vector<Entry>> directories = {first, entries_[1], entries_[2]};
    std::string out = big_ ? std::string("MM\0\x2A", 4) : std::string("II\x2A\0", 4);
    out += number(8, 4);
    std::uint32_t offsets[3] = {0, 0, 0};
    std::uint32_t at = 8;
    for (int d = 0; d < 3; ++d) {
      if (d > 0 && directories[static_cast<std::size_t>(d)].empty()) continue;
      offsets[d] = at;
      at += directorySize(directories[static_cast<std::size_t>(d)]);
    }
    for (Entry& e : directories[0]) {
      if (e.tag == 34665) e.data = number(offsets[1], 4);
      if (e.tag == 34853) e.data = number(offsets[2], 4);
    }
    for (int d = 0; d < 3; ++d) {
      if (offsets[d] != 0) out += directoryBytes(directories[static_cast<std::size_t>(d)], offsets[d]);
    }
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string data;  // the values in the file's byte order
  };

  std::string number(std::uint32_t v, int size) const {
    std::string out;
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (big_ ? size - 1 - i : i);
      out += static_cast<char>((v >> shift) & 0xFF);
    }
    return out;
  }
  void add(int directory, std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::string& data) {
    entries_[directory].push_back({tag, type, count, data});
  }
  static std::uint32_t outside(const Entry& e) {
    return e.data.size() > 4 ? static_cast<std::uint32_t>((e.data.size() + 1) & ~std::size_t{1}) : 0;
  }
  static std::uint32_t directorySize(const std::vector<Entry>& entries) {
    std::uint32_t size = static_cast<std::uint32_t>(2 + 12 * entries.size() + 4);
    for (const Entry& e : entries) size += outside(e);
    return size;
  }
  // Entries in ascending order of tag, as a directory lists them.
  std::string directoryBytes(std::vector<Entry> entries, std::uint32_t offset) const {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::string head = number(static_cast<std::uint32_t>(entries.size()), 2), values;
    std::uint32_t valueAt = offset + static_cast<std::uint32_t>(2 + 12 * entries.size() + 4);
    for (const Entry& e : entries) {
      head += number(e.tag, 2) + number(e.type, 2) + number(e.count, 4);
      if (outside(e) > 0) {
        head += number(valueAt, 4);
        values += e.data + std::string(outside(e) - e.data.size(), '\0');
        valueAt += outside(e);
      } else {
        head += e.data + std::string(4 - e.data.size(), '\0');
      }
    }
    return head + number(0, 4) + values;
  }

  bool big_;
  std::vector<Entry> entries_[3];
};

// A camera's EXIF: made and model, Orientation 6 (turn 90° clockwise to
// show), 72 pixels an inch; 1/250 s at f/2.8, ISO 200, taken on 1 May 2023;
// at 48° 51' N.
inline std::string cameraExif(bool bigEndian = false) {
  ExifMaker e(bigEndian);
  e.ascii(0, 271, "Canon");
  e.ascii(0, 272, "Canon EOS 5D");
  e.shorts(0, 274, {6});
  e.rationals(0, 282, {{72, 1}});
  e.rationals(0, 283, {{72, 1}});
  e.shorts(0, 296, {2});
  e.rationals(1, 33434, {{1, 250}});
  e.rationals(1, 33437, {{28, 10}});
  e.shorts(1, 34855, {200});
  e.bytes(1, 36864, 7, "0230");
  e.ascii(1, 36867, "2023:05:01 10:20:30");
  e.bytes(2, 0, 1, std::string("\x02\x03\x00\x00", 4));
  e.ascii(2, 1, "N");
  e.rationals(2, 2, {{48, 1}, {51, 1}, {0, 1}});
  return e.bytes();
}

// An XMP packet naming a title.
inline std::string xmpPacket(const std::string& title) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
         title +
         "</rdf:li></rdf:Alt></dc:title>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

// ---- PNG ----------------------------------------------------------------------

struct PngOptions {
  int colourType = PNG_COLOR_TYPE_RGB;  // of the file; PALETTE takes the samples as indices
  bool interlaced = false;
  std::vector<png_color> palette;  // for PNG_COLOR_TYPE_PALETTE
  std::vector<png_byte> paletteAlpha;
  std::string iccProfile;
  std::string exif;                // an eXIf chunk
  std::string xmp;                 // an iTXt chunk "XML:com.adobe.xmp"
  png_uint_32 pixelsPerMetre = 0;  // a pHYs chunk, when not 0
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
  if (!o.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(o.exif.size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(o.exif.data())));
  }
  png_text xmp{};
  if (!o.xmp.empty()) {
    xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    xmp.key = const_cast<char*>("XML:com.adobe.xmp");
    xmp.text = const_cast<char*>(o.xmp.c_str());
    xmp.itxt_length = o.xmp.size();
    png_set_text(png, info, &xmp, 1);
  }
  if (o.pixelsPerMetre != 0) png_set_pHYs(png, info, o.pixelsPerMetre, o.pixelsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_free_data(png, info, PNG_FREE_EXIF, -1);  // libpng 1.6 would write it again after the image data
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
  // A camera's tags, as cameraExif's but at 300 pixels an inch, Orientation 8
  // and made by "Nikon", in the file's own directory and an EXIF and a GPS
  // directory written through libtiff.
  bool camera = false;
  std::string xmp;  // the XMLPacket tag
};

// The EXIF and GPS directories of TiffOptions::camera, written before the
// image's directory is begun (libtiff writes them from a fresh start);
// their offsets for the image's directory to point to.
inline void writeCameraDirectories(TIFF* tiff, std::uint64_t* exif, std::uint64_t* gps) {
  TIFFCreateEXIFDirectory(tiff);
  TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 1.0 / 250);
  TIFFSetField(tiff, EXIFTAG_FNUMBER, 2.8);
  const std::uint16_t iso[1] = {200};
  TIFFSetField(tiff, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
  TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2023:05:01 10:20:30");
  TIFFWriteCustomDirectory(tiff, exif);
  TIFFFreeDirectory(tiff);
  TIFFCreateGPSDirectory(tiff);
  TIFFSetField(tiff, GPSTAG_LATITUDEREF, "N");
  const double latitude[3] = {48, 51, 0};
  TIFFSetField(tiff, GPSTAG_LATITUDE, latitude);
  TIFFWriteCustomDirectory(tiff, gps);
  TIFFFreeDirectory(tiff);
  TIFFCreateDirectory(tiff);
}

inline void writeTiffFile(const std::string& path, const Samples& s, const TiffOptions& o = {}) {
  TIFF* tiff = TIFFOpen(path.c_str(), o.bigEndian ? "wb" : "wl");
  if (tiff == nullptr) throw std::runtime_error("cannot create " + path);
  if (o.camera) {
    std::uint64_t exif = 0, gps = 0;
    writeCameraDirectories(tiff, &exif, &gps);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Nikon");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Nikon D850");
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, 8);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif);
    TIFFSetField(tiff, TIFFTAG_GPSIFD, gps);
  }
  if (!o.xmp.empty()) {
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(o.xmp.size()), o.xmp.data());
  }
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
  bool jfif = true;                  // a JFIF marker (a camera's file has none)
  int densityUnit = 0, density = 1;  // the JFIF density: unit 0 (an aspect ratio), 1 per inch, 2 per centimetre
  std::string exif;                  // an APP1 marker "Exif"
  std::string xmp;                   // an APP1 marker of the XMP namespace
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
// `markers`: the EXIF's and the XMP packet's APP1 data, or empty.
inline bool jpegEncode(FILE* file, const Samples& s, const JpegOptions& o, JSAMPLE* samples,
                       const std::string* markers) {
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
  compress.write_JFIF_header = o.jfif ? TRUE : FALSE;
  compress.density_unit = static_cast<UINT8>(o.densityUnit);
  compress.X_density = compress.Y_density = static_cast<UINT16>(o.density);
  jpeg_start_compress(&compress, TRUE);
  for (const std::string* marker : {&markers[0], &markers[1]}) {
    if (!marker->empty()) {
      jpeg_write_marker(&compress, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(marker->data()),
                        static_cast<unsigned int>(marker->size()));
    }
  }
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
  const std::string markers[2] = {
      o.exif.empty() ? std::string() : std::string("Exif\0\0", 6) + o.exif,
      o.xmp.empty() ? std::string() : std::string("http://ns.adobe.com/xap/1.0/") + '\0' + o.xmp};
  const bool written = jpegEncode(file, s, o, samples.data(), markers);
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
  std::string exif;  // an EXIF chunk
  std::string xmp;   // an "XMP " chunk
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
  if (!o.iccProfile.empty() || !o.exif.empty() || !o.xmp.empty()) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    bool muxed = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK;
    const std::pair<const char*, const std::string*> chunks[] = {
        {"ICCP", &o.iccProfile}, {"EXIF", &o.exif}, {"XMP ", &o.xmp}};
    for (const auto& [name, content] : chunks) {
      const WebPData data{reinterpret_cast<const std::uint8_t*>(content->data()), content->size()};
      if (!content->empty()) muxed = muxed && WebPMuxSetChunk(mux, name, &data, 1) == WEBP_MUX_OK;
    }
    WebPData assembled{nullptr, 0};
    muxed = muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!muxed) throw std::runtime_error("libwebp failed adding chunks to " + path);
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
