// Writes the seed corpora of the fuzz targets from the tests' own fixtures
// and small files of every layout made by the format libraries themselves:
//   make_seeds BMP_DIR PARAMS_DIR [PNG_DIR TIFF_DIR JPEG_DIR WEBP_DIR]
#include <cstdio>
#include <string>

#include "encoders.h"
#include "fixtures.h"
#include "model/params.h"
#include "support.h"

namespace {

using namespace testing_support;

// Small files of every layout each reader takes, and some it refuses.
void writeFormatSeeds(const std::string& pngDir, const std::string& tiffDir, const std::string& jpegDir,
                      const std::string& webpDir) {
  for (const std::string& d : {pngDir, tiffDir, jpegDir, webpDir}) fs::create_directories(d);
  const std::string profile = rgbProfileBytes();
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
    if (p.depth == 8 && p.channels == 3) o.iccProfile = profile;
    writePngFile(pngDir + "/" + p.name + ".png", asymmetricSamples(9, 7, p.channels, p.depth), o);
  }
  PngOptions palette;
  palette.colourType = PNG_COLOR_TYPE_PALETTE;
  for (int i = 0; i < 16; ++i)
    palette.palette.push_back({static_cast<png_byte>(i * 16), 7, static_cast<png_byte>(255 - i)});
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
    if (t.channels == 3 && t.depth == 8 && t.tile == 0) o.iccProfile = profile;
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
    o.exact = w.lossless;
    if (w.withProfile) o.iccProfile = profile;
    writeWebpFile(webpDir + "/" + w.name + ".webp", asymmetricSamples(19, 13, w.channels, 8), o);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace testing_support;
  if (argc != 3 && argc != 7) {
    std::fprintf(stderr, "usage: make_seeds BMP_DIR PARAMS_DIR [PNG_DIR TIFF_DIR JPEG_DIR WEBP_DIR]\n");
    return 2;
  }
  const std::string bmpDir = argv[1];
  const std::string paramsDir = argv[2];
  fs::create_directories(bmpDir);
  fs::create_directories(paramsDir);

  for (const BmpLayout& layout : bmpLayouts()) writeFile(bmpDir + "/" + layout.name + ".bmp", layout.file());
  for (const BadFile& bad : badBmpFiles()) writeFile(bmpDir + "/bad_" + bad.name + ".bmp", bad.bytes);

  for (const ParamsCase& p : paramsCases()) writeFile(paramsDir + "/" + p.name + ".csv", p.content);
  const tint::CoefficientTable identity = tint::identityModel();
  tint::writeParams(paramsDir + "/identity_written.csv", identity);
  if (argc == 7) writeFormatSeeds(argv[3], argv[4], argv[5], argv[6]);
  return 0;
}
