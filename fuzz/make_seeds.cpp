// Writes the seed corpora of the fuzz targets from the tests' own fixtures
// and small files of every layout made by the format libraries themselves:
//   make_seeds BMP_DIR PARAMS_DIR [PNG_DIR TIFF_DIR JPEG_DIR WEBP_DIR]
#include <cstdio>
#include <string>
#include <vector>

#include "encoders.h"
#include "fixtures.h"
#include "model/params.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;

// Files with metadata: a camera's EXIF in either byte order, an XMP
// packet, a resolution; and an EXIF cut short.
void writeMetadataSeeds(const std::string& pngDir, const std::string& tiffDir, const std::string& jpegDir,
                        const std::string& webpDir) {
  const Samples s = asymmetricSamples(11, 7, 3, 8);
  const std::string xmp = xmpPacket("seed");
  // At most 120 bytes are kept, which leaves the EXIF ending partway through its contents. The one
  // cut string serves the PNG, JPEG and WebP files alike.
  const std::string cut = cameraExif(true).substr(0, 120);
  // The first pass writes files with a whole EXIF, the second the same picture with the cut one;
  // the suffix keeps the second from overwriting the first.
  for (const bool whole : {true, false}) {
    const std::string exif = whole ? cameraExif(false) : cut;
    const std::string suffix = whole ? "" : "_exif_cut";
    PngOptions png;
    png.exif = exif;
    png.xmp = xmp;
    // 11811 pixels per metre × 0.0254 is about 300 per inch, so the PNG states the same resolution
    // as the JPEG below, whose density unit 1 means dots per inch.
    png.pixelsPerMetre = 11811;
    writePngFile(pngDir + "/metadata" + suffix + ".png", s, png);
    JpegOptions jpeg;
    // The JFIF option is on only beside the cut EXIF, so the two JPEG files differ in this as
    // well.
    jpeg.jfif = !whole;
    jpeg.densityUnit = 1;
    jpeg.density = 300;
    jpeg.exif = whole ? cameraExif(true) : cut;
    jpeg.xmp = xmp;
    jpeg.quality = 75;
    writeJpegFile(jpegDir + "/metadata" + suffix + ".jpg", s, jpeg);
    WebpOptions webp;
    webp.lossless = true;
    webp.exif = exif;
    webp.xmp = xmp;
    writeWebpFile(webpDir + "/metadata" + suffix + ".webp", s, webp);
  }
  TiffOptions tiff;
  tiff.camera = true;
  tiff.xmp = xmp;
  writeTiffFile(tiffDir + "/metadata.tif", s, tiff);
  // The options are reused, so the second file differs from the first in its byte order alone.
  tiff.bigEndian = true;
  writeTiffFile(tiffDir + "/metadata_big_endian.tif", s, tiff);
}

// Small files of every layout each reader takes, and some it refuses.
void writeFormatSeeds(const std::string& pngDir, const std::string& tiffDir, const std::string& jpegDir,
                      const std::string& webpDir) {
  // The other two seed writers create no directories of their own and rely on this having run. A
  // directory that exists already is left as it is.
  for (const std::string& d : {pngDir, tiffDir, jpegDir, webpDir}) fs::create_directories(d);
  const std::string profile = rgbProfileBytes();
  // Each row must agree with itself: channels and depth shape the samples, while the colour type
  // goes to the writer separately.
  const struct {
    const char* name;
    int channels, depth, type;
    bool interlaced;
  } pngs[] = {{"rgb8", 3, 8, PNG_COLOR_TYPE_RGB, false},
              {"rgba16", 4, 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
              {"grey1", 1, 1, PNG_COLOR_TYPE_GRAY, false},
              {"grey_alpha8", 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false},
              {"rgb16_interlaced", 3, 16, PNG_COLOR_TYPE_RGB, true},
              {"grey4_interlaced", 1, 4, PNG_COLOR_TYPE_GRAY, true}};
  for (const auto& p : pngs) {
    PngOptions o;
    o.colourType = p.type;
    o.interlaced = p.interlaced;
    // Only rgb8 meets both conditions, so one file of this table carries a profile.
    if (p.depth == 8 && p.channels == 3) o.iccProfile = profile;
    writePngFile(pngDir + "/" + p.name + ".png", asymmetricSamples(9, 7, p.channels, p.depth), o);
  }
  PngOptions palette;
  palette.colourType = PNG_COLOR_TYPE_PALETTE;
  // Sixteen colours give every 4-bit index an entry. The largest red is 15 × 16 = 240, which still
  // fits a byte.
  for (int i = 0; i < 16; ++i)
    palette.palette.push_back({static_cast<png_byte>(i * 16), 7, static_cast<png_byte>(255 - i)});
  // PNG lets the alpha list be shorter than the palette: index 0 is fully transparent, index 1 has
  // alpha 128, and 2 to 15 are opaque.
  palette.paletteAlpha = {0, 128};
  writePngFile(pngDir + "/palette4.png", asymmetricSamples(9, 7, 1, 4), palette);

  const struct {
    const char* name;
    int channels, depth;
    std::uint16_t compression, predictor;
    bool planar;
    int tile;
  } tiffs[] = {{"rgb8", 3, 8, COMPRESSION_NONE, PREDICTOR_NONE, false, 0},
               {"rgb16_lzw_predictor", 3, 16, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, false, 0},
               {"rgba8_deflate_planar", 4, 8, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, true, 0},
               {"rgb8_packbits_tiled", 3, 8, COMPRESSION_PACKBITS, PREDICTOR_NONE, false, 16},
               {"grey16_tiled_planar", 2, 16, COMPRESSION_LZW, PREDICTOR_NONE, true, 16}};
  for (const auto& t : tiffs) {
    TiffOptions o;
    o.compression = t.compression;
    o.predictor = t.predictor;
    o.planar = t.planar;
    o.tile = t.tile;
    if (t.channels <= 2) o.photometric = PHOTOMETRIC_MINISBLACK;
    // The tile test leaves out rgb8_packbits_tiled, so only the plain rgb8 file gets the profile.
    if (t.channels == 3 && t.depth == 8 && t.tile == 0) o.iccProfile = profile;
    // Neither 20 nor 18 is a multiple of 16, so the tiled files need 2 × 2 tiles, with those at
    // the right and bottom only partly filled.
    writeTiffFile(tiffDir + "/" + t.name + ".tif", asymmetricSamples(20, 18, t.channels, t.depth), o);
  }

  const struct {
    const char* name;
    int channels;
    J_COLOR_SPACE space;
    bool progressive;
  } jpegs[] = {{"baseline", 3, JCS_RGB, false},
               {"progressive", 3, JCS_RGB, true},
               {"grey", 1, JCS_GRAYSCALE, false},
               {"cmyk", 4, JCS_CMYK, false}};
  for (const auto& j : jpegs) {
    JpegOptions o;
    o.space = j.space;
    o.progressive = j.progressive;
    o.quality = 75;
    // Of the four rows only baseline passes: progressive fails the first test, grey and cmyk the
    // second.
    if (!j.progressive && j.channels == 3) o.iccProfile = profile;
    writeJpegFile(jpegDir + "/" + j.name + ".jpg", asymmetricSamples(24, 16, j.channels, 8), o);
  }

  const struct {
    const char* name;
    int channels;
    bool lossless;
    bool withProfile;
  } webps[] = {{"lossy", 3, false, false},
               {"lossy_alpha_profile", 4, false, true},
               {"lossless", 3, true, true},
               {"lossless_alpha", 4, true, false}};
  for (const auto& w : webps) {
    WebpOptions o;
    o.lossless = w.lossless;
    // Without exact, the WebP encoder may change the colour of fully transparent pixels even in a
    // lossless file.
    o.exact = w.lossless;
    if (w.withProfile) o.iccProfile = profile;
    writeWebpFile(webpDir + "/" + w.name + ".webp", asymmetricSamples(19, 13, w.channels, 8), o);
  }
  writeMetadataSeeds(pngDir, tiffDir, jpegDir, webpDir);
}

// Overwrites four bytes in place, highest first: 20000 is 0x4E20 and becomes 00 00 4E 20. The
// string must already reach at + 4, as nothing here grows it or checks its length.
void putU32BigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (24 - 8 * k));
}

// Files at the edges: associated alpha and extra samples that are not
// alpha; profiles large, damaged, or of another colour space than the
// pixels; headers declaring huge images on a few bytes of data.
void writeEdgeSeeds(const std::string& pngDir, const std::string& tiffDir, const std::string& jpegDir,
                    const std::string& webpDir) {
  const std::string rgb = rgbProfileBytes();
  const std::string grey = profileOfSpace(rgb, "GRAY");
  const std::string large = rgb.empty() ? std::string() : profileOfSize(rgb, 12000);  // within -max_len

  const struct {
    const char* name;
    int channels, depth;
    std::vector<std::uint16_t> extras;  // empty: no ExtraSamples tag
    bool planar;
    std::string profile;
  } tiffs[] = {
      {"rgba8_associated", 4, 8, {EXTRASAMPLE_ASSOCALPHA}, false, ""},
      {"grey_alpha16_associated_planar", 2, 16, {EXTRASAMPLE_ASSOCALPHA}, true, ""},
      {"rgb8_unspecified_extra", 4, 8, {EXTRASAMPLE_UNSPECIFIED}, false, ""},
      {"rgb8_extra_without_tag", 4, 8, {}, false, ""},
      {"rgb16_unspecified_then_associated_planar", 5, 16, {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_ASSOCALPHA}, true, ""},
      {"rgb8_large_profile", 3, 8, {}, false, large},
      {"rgb8_grey_profile", 3, 8, {}, false, grey},
      {"grey8_rgb_profile", 1, 8, {}, false, rgb}};
  for (const auto& t : tiffs) {
    TiffOptions o;
    o.planar = t.planar;
    o.extraSamples = t.extras;
    // rgb8_extra_without_tag has four channels but an empty list, so its fourth sample goes
    // undescribed.
    o.extraSamplesTag = !t.extras.empty();
    o.iccProfile = t.profile;
    if (t.channels <= 2) o.photometric = PHOTOMETRIC_MINISBLACK;
    writeTiffFile(tiffDir + "/" + t.name + ".tif", asymmetricSamples(20, 18, t.channels, t.depth), o);
  }
  // A profile tag said to lie beyond the file's end.
  if (!rgb.empty()) {
    // The loop above must have written this file already. In a little-endian TIFF the four bytes
    // at offset 4 give the position of the first directory.
    std::string tiff = readFile(tiffDir + "/rgb8_large_profile.tif");
    const std::uint32_t directory = getU32(tiff, 4);
    // Only the low byte of the entry count is read, which is enough for a directory of fewer than
    // 256 entries.
    for (std::size_t e = 0, entries = static_cast<unsigned char>(tiff[directory]); e < entries; ++e) {
      // Entries of 12 bytes follow the two-byte count, so entry 0 starts at directory + 2 and
      // entry 1 at directory + 14. Within an entry the tag comes first and the data's offset at
      // byte 8; that offset is moved to 100 bytes past the end, while the declared length stays.
      const std::size_t at = directory + 2 + 12 * e;
      if (static_cast<unsigned char>(tiff[at]) + 256 * static_cast<unsigned char>(tiff[at + 1]) == TIFFTAG_ICCPROFILE)
        putU32(tiff, at + 8, static_cast<std::uint32_t>(tiff.size() + 100));
    }
    writeFile(tiffDir + "/rgb8_profile_beyond_the_end.tif", tiff);
  }

  // The PNG writer produces files, so the plain picture goes through a temporary one, removed
  // again so that it does not become a seed itself.
  const std::string png = [&] {
    writePngFile(pngDir + "/edge.png", asymmetricSamples(9, 7, 3, 8));
    const std::string bytes = readFile(pngDir + "/edge.png");
    fs::remove(pngDir + "/edge.png");
    return bytes;
  }();
  if (!rgb.empty()) {
    writeFile(pngDir + "/rgb8_profile_wrong_crc.png", withIccpChunk(png, rgb, true));
    writeFile(pngDir + "/rgb8_grey_profile.png", withIccpChunk(png, grey));
    writeFile(pngDir + "/rgb8_large_profile.png", withIccpChunk(png, large));
  }
  // An interlaced 16-bit RGBA PNG declaring 20000 × 20000 pixels.
  PngOptions interlaced;
  // Interlaced passes spread over the whole picture, so a decoder has to hold all of it: 20000 ×
  // 20000 pixels of 8 bytes are 3.2 GB.
  interlaced.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  interlaced.interlaced = true;
  writePngFile(pngDir + "/huge_interlaced.png", asymmetricSamples(9, 7, 4, 16), interlaced);
  std::string huge = readFile(pngDir + "/huge_interlaced.png");
  // The 8-byte signature, chunk length and chunk type put the width at byte 16 and the height at
  // byte 20.
  putU32BigEndian(huge, 16, 20000);
  putU32BigEndian(huge, 20, 20000);
  // The checksum covers the type and 13 data bytes, 17 from byte 12, and is stored right after
  // them at 29. Left stale, it would get the file refused for its checksum instead of its size.
  putU32BigEndian(
      huge, 29, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17)));  // IHDR's
  writeFile(pngDir + "/huge_interlaced.png", huge);

  JpegOptions jpeg;
  jpeg.quality = 75;
  jpeg.iccProfile = large;
  writeJpegFile(jpegDir + "/large_profile.jpg", asymmetricSamples(24, 16, 3, 8), jpeg);
  std::string markersShort = readFile(jpegDir + "/large_profile.jpg");
  // The length 12 is given because the name ends in a zero byte, at which a plain C string would
  // stop.
  const std::size_t marker = markersShort.find(std::string("ICC_PROFILE\0", 12));
  if (marker != std::string::npos) {
    // After the 12-byte name come the marker's number and then the total, at + 13. The profile of
    // 12000 bytes fits one marker, so the total changes from 1 to 2.
    markersShort[marker + 13] = '\2';  // the first of two markers, the other missing
    writeFile(jpegDir + "/profile_markers_short.jpg", markersShort);
  }
  jpeg.iccProfile = rgb;
  jpeg.space = JCS_GRAYSCALE;
  writeJpegFile(jpegDir + "/grey_rgb_profile.jpg", asymmetricSamples(24, 16, 1, 8), jpeg);
  // A progressive JPEG whose frame header declares 16000 × 16000 pixels.
  JpegOptions progressive;
  progressive.progressive = true;
  writeJpegFile(jpegDir + "/huge_progressive.jpg", asymmetricSamples(24, 16, 3, 8), progressive);
  std::string hugeJpeg = readFile(jpegDir + "/huge_progressive.jpg");
  // FF C2 starts a progressive frame header. Two length bytes and one precision byte follow, which
  // puts the height at + 5 and the width at + 7.
  const std::size_t frame = hugeJpeg.find("\xFF\xC2");
  if (frame != std::string::npos) {
    for (const std::size_t at : {frame + 5, frame + 7}) {  // height, then width, big-endian
      // 16000 is 0x3E80, stored as 3E 80.
      hugeJpeg[at] = static_cast<char>(16000 >> 8);
      hugeJpeg[at + 1] = static_cast<char>(16000 & 0xFF);
    }
    writeFile(jpegDir + "/huge_progressive.jpg", hugeJpeg);
  }

  WebpOptions webp;
  webp.lossless = true;
  webp.iccProfile = grey;
  writeWebpFile(webpDir + "/lossless_grey_profile.webp", asymmetricSamples(19, 13, 3, 8), webp);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace testing_support;
  // The four format directories come together or not at all.
  if (argc != 3 && argc != 7) {
    std::fprintf(stderr, "usage: make_seeds BMP_DIR PARAMS_DIR [PNG_DIR TIFF_DIR JPEG_DIR WEBP_DIR]\n");
    return 2;
  }
  const std::string bmpDir = argv[1];
  const std::string paramsDir = argv[2];
  fs::create_directories(bmpDir);
  fs::create_directories(paramsDir);

  for (const BmpLayout& layout : bmpLayouts()) writeFile(bmpDir + "/" + layout.name + ".bmp", layout.file());
  // The prefix keeps a bad file from replacing a good layout of the same name.
  for (const BadFile& bad : badBmpFiles()) writeFile(bmpDir + "/bad_" + bad.name + ".bmp", bad.bytes);

  for (const ParamsCase& p : paramsCases()) writeFile(paramsDir + "/" + p.name + ".csv", p.content);
  const tint::CoefficientTable identity = tint::identityModel();
  // This seed comes from the program's own writer, so the corpus also holds the form that
  // readParams meets after a write.
  tint::writeParams(paramsDir + "/identity_written.csv", identity);
  if (argc == 7) {
    // This call must come first, since it creates the directories that writeEdgeSeeds writes into.
    writeFormatSeeds(argv[3], argv[4], argv[5], argv[6]);
    writeEdgeSeeds(argv[3], argv[4], argv[5], argv[6]);
  }
  return 0;
}
