// tintapply's correction (apply.h) carries a photograph's metadata to its
// output where the output's format holds it: EXIF (Orientation as stored,
// not applied), XMP and the resolution, as another program reads them:
// ExifTool (libimage-exiftool-perl), skipped when it is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apply/apply.h"
#include "encoders.h"
#include "model/params.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;

// What ExifTool reads of `path`: each "Group:Tag" asked for, as a number
// where it is one (-n), "-" where the file has none.
std::map<std::string, std::string> exifTool(const std::string& path, const std::vector<std::string>& tags) {
  std::string command = "exiftool -n -f -s3";
  for (const std::string& tag : tags) command += " '-" + tag + "'";
  command += " '" + path + "' > '" + path + ".tags'";
  std::map<std::string, std::string> found;
  if (std::system(command.c_str()) != 0) return found;
  std::istringstream lines(readFile(path + ".tags"));
  std::string line;
  for (const std::string& tag : tags) {
    if (!std::getline(lines, line)) break;
    found[tag] = line;
  }
  return found;
}

bool haveExifTool() {
#ifdef _WIN32
  return false;  // under Wine there is none
#else
  return std::system("exiftool -ver >/dev/null 2>&1") == 0;
#endif
}

// The photograph's tags: what a camera and an editor said, and what each
// input below states of them.
const std::vector<std::string> kTags = {
    "IFD0:Make",        "IFD0:Model",          "IFD0:Orientation",         "ExifIFD:ExposureTime",
    "ExifIFD:FNumber",  "ExifIFD:ISO",         "ExifIFD:DateTimeOriginal", "GPS:GPSLatitudeRef",
    "GPS:GPSLatitude",  "XMP-dc:Title",        "IFD0:XResolution",         "IFD0:ResolutionUnit",
    "JFIF:XResolution", "JFIF:ResolutionUnit", "PNG-pHYs:PixelsPerUnitX",  "PNG-pHYs:PixelUnits"};

struct Input {
  const char* name;
  std::function<void(const std::string&, const Samples&)> make;
  const char *make_, *model, *orientation;
  int exifDpi;  // the resolution the EXIF states
  int dpi;      // the file's own, else the EXIF's
};

TEST(TintapplyMetadata, ExifXmpAndResolutionReachEachOutputThatHoldsThem) {
  if (!haveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
  const std::string xmp = xmpPacket("Harbour at dusk");
  const Input inputs[] = {
      // A camera's JPEG: EXIF, no JFIF marker; its resolution the EXIF's.
      {"camera.jpg",
       [&](const std::string& p, const Samples& s) {
         JpegOptions o;
         o.jfif = false;
         o.exif = cameraExif(true);
         o.xmp = xmp;
         writeJpegFile(p, s, o);
       },
       "Canon", "Canon EOS 5D", "6", 72, 72},
      // A scan: the TIFF file's own tags, and EXIF and GPS directories.
      {"scan.tif",
       [&](const std::string& p, const Samples& s) {
         TiffOptions o;
         o.camera = true;
         o.xmp = xmp;
         writeTiffFile(p, s, o);
       },
       "Nikon", "Nikon D850", "8", 300, 300},
      // An edited PNG: eXIf, iTXt, and a pHYs of 300 per inch beside the
      // EXIF's 72.
      {"edited.png",
       [&](const std::string& p, const Samples& s) {
         PngOptions o;
         o.exif = cameraExif(false);
         o.xmp = xmp;
         o.pixelsPerMetre = 11811;
         writePngFile(p, s, o);
       },
       "Canon", "Canon EOS 5D", "6", 72, 300},
      {"web.webp",
       [&](const std::string& p, const Samples& s) {
         WebpOptions o;
         o.exif = cameraExif(true);
         o.xmp = xmp;
         writeWebpFile(p, s, o);
       },
       "Canon", "Canon EOS 5D", "6", 72, 72},
  };
  const struct {
    const char* input;
    const char* output;
  } cases[] = {{"camera.jpg", "out.jpg"},  {"camera.jpg", "out.png"}, {"camera.jpg", "out.tif"},
               {"camera.jpg", "out.webp"}, {"scan.tif", "out.jpg"},   {"scan.tif", "out.tif"},
               {"scan.tif", "out.png"},    {"edited.png", "out.png"}, {"edited.png", "out.jpg"},
               {"web.webp", "out.webp"},   {"web.webp", "out.tif"}};
  ScratchDir dir;
  const Samples s = asymmetricSamples(21, 13, 3, 8);
  for (const Input& in : inputs) in.make(dir.file(in.name), s);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    const Input& in = *std::find_if(std::begin(inputs), std::end(inputs),
                                    [&](const Input& i) { return std::string(i.name) == c.input; });
    const std::string out = dir.file(c.output);
    tint::correctImage(dir.file(c.input), out, tint::identityModel());
    auto got = exifTool(out, kTags);
    ASSERT_EQ(got.size(), kTags.size());
    EXPECT_EQ(got["IFD0:Make"], in.make_);
    EXPECT_EQ(got["IFD0:Model"], in.model);
    EXPECT_EQ(got["IFD0:Orientation"], in.orientation);
    // Rationals that libtiff holds as single-precision numbers keep their
    // seven digits through a TIFF file.
    EXPECT_NEAR(std::stod(got["ExifIFD:ExposureTime"]), 0.004, 0.004 * 1e-7);
    EXPECT_NEAR(std::stod(got["ExifIFD:FNumber"]), 2.8, 2.8 * 1e-7);
    EXPECT_EQ(got["ExifIFD:ISO"], "200");
    EXPECT_EQ(got["ExifIFD:DateTimeOriginal"], "2023:05:01 10:20:30");
    EXPECT_EQ(got["GPS:GPSLatitudeRef"], "N");
    EXPECT_EQ(got["GPS:GPSLatitude"], "48.85");
    EXPECT_EQ(got["XMP-dc:Title"], "Harbour at dusk");
    // The resolution in the output format's own field; a TIFF file's own
    // tags are its EXIF's, a WebP file has only the EXIF's.
    const std::string format = c.output + 4;
    const std::string dpi = std::to_string(in.dpi);
    EXPECT_EQ(got["IFD0:XResolution"], format == "tif" ? dpi : std::to_string(in.exifDpi));
    EXPECT_EQ(got["IFD0:ResolutionUnit"], "2");
    EXPECT_EQ(got["JFIF:XResolution"], format == "jpg" ? dpi : "-");
    EXPECT_EQ(got["JFIF:ResolutionUnit"], format == "jpg" ? "1" : "-");
    EXPECT_EQ(got["PNG-pHYs:PixelsPerUnitX"], format == "png" ? (in.dpi == 300 ? "11811" : "2835") : "-");
    EXPECT_EQ(got["PNG-pHYs:PixelUnits"], format == "png" ? "1" : "-");
    // The rows as stored: the orientation is not applied.
    const Decoded d = decode(out);
    EXPECT_EQ(d.width, s.width);
    EXPECT_EQ(d.height, s.height);
  }
}

TEST(TintapplyMetadata, ABmpOutputIsTheSameFileWhateverTheInputSays) {
  ScratchDir dir;
  const Samples s = asymmetricSamples(21, 13, 3, 8);
  PngOptions plain, rich;
  rich.exif = cameraExif();
  rich.xmp = xmpPacket("Harbour at dusk");
  rich.pixelsPerMetre = 11811;
  writePngFile(dir.file("plain.png"), s, plain);
  writePngFile(dir.file("rich.png"), s, rich);
  tint::correctImage(dir.file("plain.png"), dir.file("plain.bmp"), tint::identityModel());
  tint::correctImage(dir.file("rich.png"), dir.file("rich.bmp"), tint::identityModel());
  EXPECT_EQ(readFile(dir.file("rich.bmp")), readFile(dir.file("plain.bmp")));
}

}  // namespace
