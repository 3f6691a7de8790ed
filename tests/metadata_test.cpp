// What a file says besides its pixels (image/metadata.h): the resolution's
// units, and the EXIF, XMP and resolution that every format's writer stores
// and its reader reports, as far as its record's limits say; damaged or
// oversize metadata left out, the image read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "encoders.h"
#include "image/bmp.h"
#include "image/exif.h"
#include "image/formats.h"
#include "image/jpeg.h"
#include "image/metadata.h"
#include "image/png.h"
#include "image/reader.h"
#include "image/tiff.h"
#include "image/webp.h"
#include "image/writer.h"
#include "pictures.h"
#include "platform/sink.h"
#include "platform/source.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::ImageFormat;
using tint::ImageMetadata;
using tint::PixelLayout;
using tint::Resolution;
using Unit = tint::Resolution::Unit;

// ---- the resolution ---------------------------------------------------------

TEST(Resolution, PixelsPerMetreAreWholePixelsPerInchWhereTheyRoundBackElsePerCentimetre) {
  const struct {
    std::int64_t x, y;
    Resolution want;
  } cases[] = {
      {2835, 2835, {Unit::Inch, 72, 72}},  // what most programs write for 72
      {11811, 11811, {Unit::Inch, 300, 300}},
      {3780, 2835, {Unit::Inch, 96, 72}},
      {2834, 2834, {Unit::Centimetre, 28.34, 28.34}},  // 72 per inch is 2835
      {1000, 2835, {Unit::Centimetre, 10, 28.35}},
      {1, 1, {Unit::Centimetre, 0.01, 0.01}},
      {0, 2835, {}},
      {2835, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " × " + std::to_string(c.y));
    const Resolution got = tint::resolutionPerMetre(c.x, c.y);
    EXPECT_EQ(got.unit, c.want.unit);
    EXPECT_NEAR(got.x, c.want.x, 1e-9);
    EXPECT_NEAR(got.y, c.want.y, 1e-9);
    // And back to the same pixels per metre.
    std::uint32_t x = 0, y = 0;
    tint::pixelsPerMetre(got, PNG_UINT_31_MAX, &x, &y);
    EXPECT_EQ(x, got.known() ? c.x : 0);
    EXPECT_EQ(y, got.known() ? c.y : 0);
  }
}

TEST(Resolution, OnlyPositiveFiniteValuesWithAUnitAreOne) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(tint::resolutionOf(Unit::Inch, 72, 72).known());
  EXPECT_TRUE(tint::resolutionOf(Unit::Centimetre, 0.5, 40).known());
  for (const Resolution& r : {tint::resolutionOf(Unit::None, 72, 72), tint::resolutionOf(Unit::Inch, 0, 72),
                              tint::resolutionOf(Unit::Inch, 72, -3), tint::resolutionOf(Unit::Inch, std::nan(""), 72),
                              tint::resolutionOf(Unit::Centimetre, 72, inf)}) {
    EXPECT_FALSE(r.known());
  }
  // Pixels per metre are held to the field's range.
  std::uint32_t x = 0, y = 0;
  tint::pixelsPerMetre(Resolution{Unit::Inch, 1e12, 1e-9}, PNG_UINT_31_MAX, &x, &y);
  EXPECT_EQ(x, PNG_UINT_31_MAX);
  EXPECT_EQ(y, 1u);
}

// ---- carried through every format -------------------------------------------

ImageMetadata harbour() {
  ImageMetadata m;
  m.exif = cameraExif(true);
  m.xmp = xmpPacket("Harbour at dusk");
  m.resolution = Resolution{Unit::Inch, 300, 300};
  return m;
}

// The file a format's writer makes of a small picture with this metadata.
std::string written(const ImageFormat& format, const ImageMetadata& metadata) {
  tint::MemorySink sink;
  const auto writer = tint::createImage(sink, format, tint::ImageHeader{7, 5, PixelLayout{}, "", metadata});
  writer->setOrder(tint::RowOrder::TopLineFirst);
  const Samples s = asymmetricSamples(7, 5, 3, 8);
  const std::vector<std::uint8_t> rows(s.values.begin(), s.values.end());
  writer->writeRows(rows.data(), 5);
  writer->finish();
  return sink.bytes();
}

ImageMetadata readBack(const std::string& bytes) {
  return tint::openImage(std::make_unique<tint::MemorySource>(bytes))->metadata();
}

TEST(MetadataCarried, EachFormatKeepsWhatItsRecordSaysItHoldsAndReadsItBack) {
  const ImageMetadata given = harbour();
  const tint::ExifFacts camera = tint::readExif(given.exif);
  ASSERT_TRUE(camera.readable);
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const tint::MetadataLimits& holds = format->limits.metadata;
    const ImageMetadata got = readBack(written(*format, given));
    EXPECT_EQ(got.xmp, holds.largestXmp > 0 ? given.xmp : "");
    // The EXIF says what it said (a TIFF file holds it as tags of its own, and
    // a reader makes an EXIF of them again: its resolution is then the one
    // resolution the file states).
    const tint::ExifFacts facts = tint::readExif(got.exif);
    EXPECT_EQ(facts.readable, holds.largestExif > 0);
    if (holds.largestExif > 0) {
      EXPECT_EQ(facts.orientation, camera.orientation);
      EXPECT_TRUE(facts.resolution == camera.resolution || facts.resolution == got.resolution);
    }
    // The format's own resolution, or else the EXIF's.
    const Resolution want = holds.resolution        ? given.resolution
                            : holds.largestExif > 0 ? camera.resolution
                                                    : Resolution{};
    EXPECT_EQ(got.resolution, want);
    // What is read is stored again the same.
    EXPECT_EQ(readBack(written(*format, got)), got);
  }
}

TEST(MetadataCarried, AnImageWithoutMetadataIsTheSameFileAsEverAndABmpNeverHoldsAny) {
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string plain = written(*format, ImageMetadata{});
    EXPECT_TRUE(readBack(plain).empty());
    const std::string with = written(*format, harbour());
    const tint::MetadataLimits& holds = format->limits.metadata;
    EXPECT_EQ(plain == with, holds.largestExif == 0 && holds.largestXmp == 0 && !holds.resolution);
  }
  EXPECT_EQ(written(tint::kBmpFormat, harbour()), written(tint::kBmpFormat, ImageMetadata{}));
}

TEST(MetadataCarried, AJpegMarkerHoldsAsMuchAsItCanAndMoreIsLeftOutWithThePixelsWritten) {
  const tint::MetadataLimits& jpeg = tint::kJpegFormat.limits.metadata;
  // A TIFF structure may have bytes after its directories.
  const auto padded = [](std::string exif, std::uint64_t size) {
    exif.resize(static_cast<std::size_t>(size), '\0');
    return exif;
  };
  const auto paddedXmp = [](std::uint64_t size) {
    std::string xmp = xmpPacket("big");
    xmp.insert(xmp.size() - std::string("<?xpacket end=\"w\"?>").size(), static_cast<std::size_t>(size) - xmp.size(),
               ' ');
    return xmp;
  };
  ImageMetadata full;
  full.exif = padded(cameraExif(), jpeg.largestExif);
  full.xmp = paddedXmp(jpeg.largestXmp);
  const ImageMetadata got = readBack(written(tint::kJpegFormat, full));
  EXPECT_EQ(got.exif, full.exif);
  EXPECT_EQ(got.xmp, full.xmp);

  ImageMetadata over;
  over.exif = padded(cameraExif(), jpeg.largestExif + 1);
  over.xmp = paddedXmp(jpeg.largestXmp + 1);
  const std::string file = written(tint::kJpegFormat, over);
  EXPECT_TRUE(readBack(file).empty());
  EXPECT_EQ(decodeBytes(file).samples.size(), 7u * 5 * 3);
  // A PNG file holds them.
  EXPECT_EQ(readBack(written(tint::kPngFormat, over)).exif, over.exif);
}

TEST(MetadataCarried, ABmpsPixelsPerMetreAreItsResolution) {
  const struct {
    std::uint32_t headerSize, x, y;
    Resolution want;
  } cases[] = {
      {40, 2835, 3780, {Unit::Inch, 72, 96}},
      {40, 0, 0, {}},                               // as this writer writes
      {40, 0x80000000, 2835, {}},                   // a negative field
      {108, 11811, 11811, {Unit::Inch, 300, 300}},  // the size of a version 4 header
      {12, 2835, 2835, {}},                         // the size of an OS/2 header, which has no such fields
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " × " + std::to_string(c.y));
    std::string bmp = makeBmp(6, 4, asymmetricPixels(6, 4));
    putU32(bmp, 14, c.headerSize);
    putU32(bmp, 38, c.x);
    putU32(bmp, 42, c.y);
    writeFile(dir.file("in.bmp"), bmp);
    EXPECT_EQ(tint::openImage(dir.file("in.bmp"))->metadata().resolution, c.want);
  }
}

// ---- damaged and oversize metadata ------------------------------------------

TEST(MetadataRead, AnExifLibtiffCannotReadIsLeftOutAndTheRestOfTheFileRead) {
  const std::string damaged[] = {
      std::string("MM\0\x2A\0\0\0\x08\0\x01", 10),  // a directory that ends early
      std::string("II\x2A\0\xFF\xFF\0\0", 8),       // a directory beyond the end
      "MM not a TIFF structure at all",             // the right byte order mark, nothing else
      cameraExif().substr(0, 20),
  };
  ScratchDir dir;
  const Samples s = asymmetricSamples(9, 6, 3, 8);
  const std::string xmp = xmpPacket("kept");
  for (const std::string& exif : damaged) {
    PngOptions png;
    png.exif = exif;
    png.xmp = xmp;
    JpegOptions jpeg;
    jpeg.exif = exif;
    jpeg.xmp = xmp;
    WebpOptions webp;
    webp.exif = exif;
    webp.xmp = xmp;
    writePngFile(dir.file("a.png"), s, png);
    writeJpegFile(dir.file("a.jpg"), s, jpeg);
    writeWebpFile(dir.file("a.webp"), s, webp);
    for (const char* name : {"a.png", "a.jpg", "a.webp"}) {
      SCOPED_TRACE(name);
      const auto reader = tint::openImage(dir.file(name));
      EXPECT_TRUE(reader->metadata().exif.empty());
      EXPECT_EQ(reader->metadata().xmp, xmp);
      EXPECT_EQ(decode(*reader).samples.size(), 9u * 6 * 3);
    }
  }
}

TEST(MetadataRead, AnXmpPacketLargerThanTheLimitIsLeftOut) {
  ScratchDir dir;
  const Samples s = asymmetricSamples(4, 3, 3, 8);
  PngOptions png;
  png.xmp = std::string(static_cast<std::size_t>(tint::kLargestMetadata), 'x');
  writePngFile(dir.file("at.png"), s, png);
  EXPECT_EQ(tint::openImage(dir.file("at.png"))->metadata().xmp.size(), tint::kLargestMetadata);
  png.xmp += 'x';
  writePngFile(dir.file("over.png"), s, png);
  const auto reader = tint::openImage(dir.file("over.png"));
  EXPECT_TRUE(reader->metadata().xmp.empty());
  EXPECT_EQ(decode(*reader).samples.size(), 4u * 3 * 3);
}

}  // namespace
