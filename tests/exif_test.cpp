// EXIF through libtiff (image/exif.h): what an EXIF's first directory
// states, an EXIF libtiff cannot read, and a camera's tags between an EXIF
// and a TIFF file's own tags, checked by reading the TIFF file with libtiff.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoders.h"
#include "image/exif.h"
#include "image/reader.h"
#include "image/tiff.h"
#include "image/writer.h"
#include "platform/sink.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::Resolution;
using Unit = tint::Resolution::Unit;

TEST(ExifRead, TheFirstDirectoryStatesOrientationAndResolutionInEitherByteOrder) {
  // Makes an EXIF with no orientation and with different resolutions across and down, 150 and 75/2
  // = 37.5, so that swapped axes show. A unit of 0 leaves the unit tag out altogether.
  const auto withUnit = [](int unit) {
    ExifMaker e(true);
    e.ascii(0, 271, "Canon");
    e.rationals(0, 282, {{150, 1}});
    e.rationals(0, 283, {{75, 2}});
    if (unit != 0) e.shorts(0, 296, {static_cast<std::uint16_t>(unit)});
    return e.bytes();
  };
  // A missing orientation reads as 0. A missing unit means inches, the default in TIFF, while unit
  // 1 gives only a ratio, so the result is an empty Resolution although both numbers are there.
  const struct {
    const char* name;
    std::string exif;
    int orientation;
    Resolution resolution;
  } cases[] = {
      {"little-endian", cameraExif(false), 6, {Unit::Inch, 72, 72}},
      {"big-endian", cameraExif(true), 6, {Unit::Inch, 72, 72}},
      {"no unit: inches", withUnit(0), 0, {Unit::Inch, 150, 37.5}},
      {"centimetres", withUnit(3), 0, {Unit::Centimetre, 150, 37.5}},
      {"no absolute unit", withUnit(1), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tint::ExifFacts facts = tint::readExif(c.exif);
    EXPECT_TRUE(facts.readable);
    EXPECT_EQ(facts.orientation, c.orientation);
    EXPECT_EQ(facts.resolution, c.resolution);
  }
}

TEST(ExifRead, WhatLibtiffCannotReadIsUnreadableAndNoPrefixHarms) {
  // The lengths are given because the literals hold zero bytes, at the first of which a string
  // made from the bare literal would end.
  for (const std::string& bad : {std::string(), std::string("II\x2A\0", 4), std::string("II\x2A\0\x40\0\0\0", 8),
                                 std::string("MM\0\x2B\0\x08\0\0\0\0\0\0\0\0\0\x10", 16), std::string("Exif")}) {
    EXPECT_FALSE(tint::readExif(bad).readable) << bad.size() << " bytes";
  }
  const std::string whole = cameraExif(true);
  // Makes sure that the pieces cut below come from an EXIF that reads well when whole.
  ASSERT_TRUE(tint::readExif(whole).readable);
  // Cut anywhere, an EXIF is read as far as libtiff can, or not at all.
  for (std::size_t n = 0; n < whole.size(); ++n) tint::readExif(whole.substr(0, n));
}

// ---- between an EXIF and a TIFF file's tags ---------------------------------

// What libtiff reads of a TIFF file's camera tags.
struct TiffTags {
  // A field keeps its empty or zero default when its tag is absent or the file cannot be opened,
  // so a test that expects a value fails on it.
  std::string make, model, dateTimeOriginal, latitudeRef;
  int orientation = 0;
  float xResolution = 0;
  double exposureTime = 0, fNumber = 0, latitude[3] = {0, 0, 0};
  int iso = 0;
};

// Reads the main directory first, then the EXIF and GPS ones. The order matters: reading either of
// those makes it libtiff's current directory, and the main tags can no longer be asked for.
TiffTags tiffTags(const std::string& path) {
  TiffTags t;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return t;
  // libtiff lends this pointer into its own memory, so each text is copied into a string at once,
  // before the directory changes or the file is closed.
  const char* text = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_MAKE, &text)) t.make = text;
  if (TIFFGetField(tiff, TIFFTAG_MODEL, &text)) t.model = text;
  // TIFFGetField takes untyped variable arguments, so each variable must have exactly the type
  // libtiff stores for that tag; the compiler would not notice a wrong one.
  std::uint16_t orientation = 0;
  if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation)) t.orientation = orientation;
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &t.xResolution);
  // Both offsets are fetched while the main directory is still current. Zero means that the file
  // has no such directory.
  std::uint64_t exif = 0, gps = 0;
  TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif);
  TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps);
  if (exif != 0 && TIFFReadEXIFDirectory(tiff, exif)) {
    float value = 0;
    if (TIFFGetField(tiff, EXIFTAG_EXPOSURETIME, &value)) t.exposureTime = value;
    if (TIFFGetField(tiff, EXIFTAG_FNUMBER, &value)) t.fNumber = value;
    // This tag is a list, handed over as a count and a pointer; the first value is taken, and only
    // if there is one.
    std::uint16_t count = 0;
    const std::uint16_t* iso = nullptr;
    if (TIFFGetField(tiff, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) && count > 0) t.iso = iso[0];
    if (TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &text)) t.dateTimeOriginal = text;
  }
  if (gps != 0 && TIFFReadGPSDirectory(tiff, gps)) {
    if (TIFFGetField(tiff, GPSTAG_LATITUDEREF, &text)) t.latitudeRef = text;
    // Latitude is always three numbers, degrees, minutes and seconds, so libtiff gives a pointer
    // without a count. They are copied because the array goes when the file is closed.
    const double* latitude = nullptr;
    if (TIFFGetField(tiff, GPSTAG_LATITUDE, &latitude)) std::copy(latitude, latitude + 3, t.latitude);
  }
  TIFFClose(tiff);
  return t;
}

// A small TIFF file of ours holding this metadata.
void writeTiffWith(const std::string& path, const tint::ImageMetadata& metadata) {
  const auto writer = tint::createImage(path, tint::kTiffFormat, tint::ImageHeader{6, 4, {}, "", metadata});
  // Six by four pixels of three 8-bit samples, all the same grey: only the tags matter to these
  // tests.
  const std::vector<std::uint8_t> rows(6 * 4 * 3, 90);
  writer->writeRows(rows.data(), 4);
  // The callers open the file again as soon as this returns, so it has to be finished here.
  writer->finish();
}

// Goes round twice: EXIF to TIFF tags, those tags to a new EXIF, and that EXIF to a second TIFF
// file. libtiff reads the tags of both files, so the check does not rest on our own reader alone.
TEST(ExifInTiff, ACamerasExifBecomesTheTiffFilesOwnTagsAndComesBackSayingTheSame) {
  ScratchDir dir;
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    tint::ImageMetadata metadata;
    metadata.exif = cameraExif(big);
    writeTiffWith(dir.file("out.tif"), metadata);
    const TiffTags t = tiffTags(dir.file("out.tif"));
    EXPECT_EQ(t.make, "Canon");
    EXPECT_EQ(t.model, "Canon EOS 5D");
    EXPECT_EQ(t.orientation, 6);
    // Compared as floats, which is how libtiff hands these values over; 1/250 and 2.8 have no
    // exact binary form.
    EXPECT_FLOAT_EQ(static_cast<float>(t.exposureTime), 1.0f / 250);
    EXPECT_FLOAT_EQ(static_cast<float>(t.fNumber), 2.8f);
    EXPECT_EQ(t.iso, 200);
    EXPECT_EQ(t.dateTimeOriginal, "2023:05:01 10:20:30");
    EXPECT_EQ(t.latitudeRef, "N");
    EXPECT_EQ(t.latitude[0], 48);
    EXPECT_EQ(t.latitude[1], 51);
    // Its reader makes an EXIF of them that says the same, and that EXIF
    // stored in a TIFF file again gives the same tags.
    const std::string again = tint::openImage(dir.file("out.tif"))->metadata().exif;
    EXPECT_EQ(tint::readExif(again).orientation, 6);
    metadata.exif = again;
    writeTiffWith(dir.file("again.tif"), metadata);
    const TiffTags u = tiffTags(dir.file("again.tif"));
    EXPECT_EQ(u.make, t.make);
    EXPECT_EQ(u.orientation, t.orientation);
    // Exact this time: both values came through the same reading, so a second trip must not shift
    // them at all.
    EXPECT_EQ(u.exposureTime, t.exposureTime);
    EXPECT_EQ(u.iso, t.iso);
    EXPECT_EQ(u.dateTimeOriginal, t.dateTimeOriginal);
    EXPECT_EQ(u.latitude[0], t.latitude[0]);
  }
}

// Starts from a file written by the test's own encoder, so the EXIF here is built from TIFF tags
// and not from one that our writer stored earlier.
TEST(ExifInTiff, AFilesOwnTagsMakeItsExifAndAnOrientationOfOneAloneMakesNone) {
  ScratchDir dir;
  const Samples s = asymmetricSamples(8, 5, 3, 8);
  TiffOptions camera;
  camera.camera = true;
  writeTiffFile(dir.file("camera.tif"), s, camera);
  const tint::ImageMetadata got = tint::openImage(dir.file("camera.tif"))->metadata();
  const tint::ExifFacts facts = tint::readExif(got.exif);
  EXPECT_TRUE(facts.readable);
  EXPECT_EQ(facts.orientation, 8);
  EXPECT_EQ(facts.resolution, (Resolution{Unit::Inch, 300, 300}));
  // The resolution is stated twice, in the EXIF and in the metadata's own field, and the two must
  // agree.
  EXPECT_EQ(got.resolution, (Resolution{Unit::Inch, 300, 300}));
  // The metadata goes on just as it was read, as when one TIFF file is made from another.
  writeTiffWith(dir.file("out.tif"), got);
  const TiffTags t = tiffTags(dir.file("out.tif"));
  EXPECT_EQ(t.make, "Nikon");
  EXPECT_EQ(t.orientation, 8);
  EXPECT_FLOAT_EQ(t.xResolution, 300);
  EXPECT_EQ(t.iso, 200);
  EXPECT_EQ(t.latitudeRef, "N");

  // The writers' own TIFF files state Orientation 1 and nothing else.
  writeTiffWith(dir.file("plain.tif"), tint::ImageMetadata{});
  EXPECT_EQ(tiffTags(dir.file("plain.tif")).orientation, 1);
  // An Orientation of 1 is what TIFF assumes without the tag, so it says nothing worth carrying.
  // Were an EXIF made of it, every plain file would seem to have metadata.
  EXPECT_TRUE(tint::openImage(dir.file("plain.tif"))->metadata().empty());
}

}  // namespace
