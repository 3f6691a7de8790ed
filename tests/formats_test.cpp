// The table of image formats (image/formats.h) and what every format shares
// through it: the readers (reader.h) and the writers' common part
// (writer.h). Each test runs over every record of the table, so a new
// format is held to all of it; what one format does alone is in its own
// test file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoders.h"
#include "environment.h"
#include "image/formats.h"
#include "image/jpeg.h"
#include "image/reader.h"
#include "image/writer.h"
#include "pictures.h"
#include "platform/memorylimit.h"
#include "platform/sink.h"
#include "platform/source.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::ImageFormat;
using tint::PixelLayout;

// The cast to unsigned char comes first because std::toupper is undefined for a negative value
// other than EOF, which a plain char above 127 can be.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Rows of `layout`, every sample different from its neighbours, the
// largest and smallest of the depth among them.
std::vector<std::uint8_t> rowsOf(std::int64_t width, std::int64_t height, PixelLayout layout) {
  // Samples holds a 16-bit value for each sample whatever the depth, so the loop below either
  // keeps both bytes or narrows the value to one. A 5 × 3 RGB image gives 45 values: 45 bytes at 8
  // bits, 90 at 16.
  const Samples s =
      asymmetricSamples(static_cast<int>(width), static_cast<int>(height), layout.channels(), layout.depth);
  std::vector<std::uint8_t> rows;
  for (const std::uint16_t v : s.values) {
    if (layout.depth == 16) {
      // The two bytes go in as they lie in memory, so 16-bit rows are in the machine's own byte
      // order. The read-back test copies them into a uint16_t with memcpy and relies on the same
      // order.
      rows.insert(rows.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 2);
    } else {
      rows.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return rows;
}

// The file a format's writer makes of those rows, into a sink.
std::string written(const ImageFormat& format, const tint::ImageHeader& header, bool seekable = true) {
  tint::MemorySink sink(seekable);
  const auto writer = tint::createImage(sink, format, header);
  // The rows are made in the layout the writer reports, not the one the header asks for. A format
  // without alpha or 16 bits takes narrower rows, and rows of the asked layout would be misread.
  const std::vector<std::uint8_t> rows = rowsOf(header.width, header.height, writer->layout());
  if (writer->order() == tint::RowOrder::BottomLineFirst) {
    const std::int64_t rowBytes = header.width * writer->layout().bytesPerPixel();
    // The buffer has its top line first, so a writer that wants the bottom line first gets the
    // rows one by one from the end. For 5 × 3 pixels of 3 bytes a row has 15 bytes, and the
    // offsets are 30, 15 and 0.
    for (std::int64_t y = header.height - 1; y >= 0; --y) writer->writeRows(rows.data() + y * rowBytes, 1);
  } else {
    writer->writeRows(rows.data(), header.height);
  }
  // The sink's bytes are taken only after finish(), as the file is not complete before it.
  writer->finish();
  // This writer was made on a sink and has no file of its own, so it must deny writing into a file
  // of any name.
  EXPECT_FALSE(writer->writesInto("anything"));
  return sink.bytes();
}

// The extension brings its own dot, which the table test checks, so none is added here. Tests that
// open an output by name get the wanted format through this extension.
std::string outputName(const ImageFormat& format) { return "out" + std::string(tint::extensionsOf(format).front()); }

// ---- the table ----------------------------------------------------------------

TEST(FormatTable, EachFormatIsFoundByItsContentItsExtensionsAndItsName) {
  ASSERT_FALSE(tint::imageFormats().empty());
  // Formats are compared by address throughout this file: the table holds pointers to single
  // records, and each lookup must return the very same record.
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string file = written(*format, tint::ImageHeader{5, 3, PixelLayout{}, ""});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    // Recognition gets no more than the first kFirstBytes bytes. The min keeps the count within
    // the file when the whole file is shorter than that.
    EXPECT_EQ(tint::formatOfContent(bytes, std::min(file.size(), tint::kFirstBytes)), format);
    EXPECT_EQ(tint::formatNamed(format->name), format);
    ASSERT_FALSE(tint::extensionsOf(*format).empty());
    for (const std::string_view extension : tint::extensionsOf(*format)) {
      EXPECT_EQ(extension.front(), '.');
      EXPECT_EQ(&tint::outputFormatOf("a" + std::string(extension)), format);
      // The extra dot in the name shows that the last extension decides, and the capitals that
      // case does not matter.
      EXPECT_EQ(&tint::outputFormatOf("A.B" + upper(extension)), format);
    }
  }
  const std::uint8_t text[] = "not a picture at all";
  EXPECT_EQ(tint::formatOfContent(text, sizeof text), nullptr);
  EXPECT_EQ(tint::formatOfContent(text, 0), nullptr);
  EXPECT_EQ(tint::formatNamed("GIF"), nullptr);
  // A name without a known extension falls back to the first format of the table, so the order of
  // the table matters. "png" is such a name: without its dot it is a file's name and not an
  // extension.
  for (const char* other : {"out", "out.txt", "png", ".", ""}) {
    EXPECT_EQ(&tint::outputFormatOf(other), tint::imageFormats().front()) << other;
  }
}

TEST(FormatTable, TheTextsForPeopleNameEveryFormatAndWhatItKeeps) {
  const std::string notAnImage = tint::notAnImageText();
  const std::string reading = tint::readingHelp();
  const std::string writing = tint::writingHelp();
  const std::string kept = tint::keptHelp();
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string name(format->name);
    EXPECT_NE(notAnImage.find(name), std::string::npos);
    EXPECT_NE(reading.find(name), std::string::npos);
    EXPECT_NE(writing.find(name), std::string::npos);
    // The first format is also what names with no known extension get, and the help texts are not
    // required to list its extensions. Those of the other formats must appear in both texts.
    if (format != tint::imageFormats().front()) {
      for (const std::string_view extension : tint::extensionsOf(*format)) {
        EXPECT_NE(writing.find(extension), std::string::npos);
        EXPECT_NE(tint::outputNamesHelp().find(extension), std::string::npos);
      }
    }
    // Each clause of what is kept names the formats that keep it, and no other.
    const auto clause = [&](const char* what) {
      // A clause runs from the last semicolon before the phrase, or from the start of the text, up
      // to the phrase itself. The format names must therefore stand before the phrase in
      // keptHelp(); names placed after it are not seen.
      const std::size_t end = kept.find(what);
      const std::size_t start = kept.rfind(';', end);
      return kept.substr(start == std::string::npos ? 0 : start, end - (start == std::string::npos ? 0 : start));
    };
    // A name counts only as a whole word, with a space before it and a space or a comma after it.
    // The added spaces let it match at either end of the text too: in "PNG, TIFF" the first is
    // found by its comma, the second by the space put after it.
    const auto names = [&](const std::string& text) {
      return (" " + text + " ").find(" " + name + " ") != std::string::npos ||
             (" " + text).find(" " + name + ",") != std::string::npos;
    };
    // The comparison works both ways: a format that keeps the property but is not named fails, and
    // so does one that is named but does not keep it.
    EXPECT_EQ(names(clause("outputs keep 16-bit")), format->limits.sixteenBits) << clause("outputs keep 16-bit");
    EXPECT_EQ(names(clause("outputs keep alpha")), format->limits.alpha);
    EXPECT_EQ(names(clause("outputs keep an ICC")), format->limits.largestProfile > 0);
  }
  EXPECT_EQ(notAnImage, "not a " + tint::formatNames() + " file");
}

TEST(FormatTable, HelpTextIsWrappedWithoutLosingAWord) {
  const std::string text = tint::readingHelp() + " " + tint::writingHelp();
  const std::string lines = tint::wrapped(text, 40, "  ");
  std::string joined;
  std::size_t start = 0;
  // Each pass takes one line up to its line feed, and start then points just past that feed. Text
  // after the last feed would leave start short of the end, which the check after the loop
  // catches.
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = lines.substr(start, end - start);
    EXPECT_LE(line.size(), 40u) << line;
    EXPECT_NE(line.back(), ' ');
    EXPECT_EQ(line.rfind("  ", 0), 0u);
    // Without its two-space indent, and joined to the one before by a single space, each line must
    // rebuild the text exactly. A lost, doubled or split word would show as a difference.
    joined += (joined.empty() ? "" : " ") + line.substr(2);
  }
  EXPECT_EQ(start, lines.size());  // every line ends in a line feed
  EXPECT_EQ(joined, text);
}

// ---- reading ------------------------------------------------------------------

TEST(Reading, AFileOfNoFormatIsNotAnImageAndTheSentenceNamesTheFormats) {
  // Besides plain foreign formats there are two edge cases: no bytes at all, and a lone "B", the
  // first half of BMP's signature. The GIF bytes need their length given, because a zero byte
  // would otherwise end the string early.
  for (const std::string& bytes : {std::string(), std::string("P6\n3 2\n255\nnot a supported picture"),
                                   std::string("GIF89a\x01\x00\x01\x00", 10), std::string("B")}) {
    SCOPED_TRACE(bytes);
    try {
      tint::openImage(std::make_unique<tint::MemorySource>(bytes));
      ADD_FAILURE() << "read";
    } catch (const tint::Refused& refused) {
      EXPECT_EQ(refused.reason(), tint::Refusal::NotAnImage);
      EXPECT_EQ(std::string(refused.what()), tint::notAnImageText());
    }
  }
}

// The header asks for the widest layout, 16 bits with alpha, and each format stores as much of it
// as it can.
TEST(Reading, EveryProperPrefixOfAFileOfEachFormatIsRefused) {
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    // (Without a profile: a TIFF file's directory comes before its tags'
    // data, and libtiff leaves out unseen a profile cut off.)
    expectEveryPrefixRefused(written(*format, tint::ImageHeader{12, 10, PixelLayout{16, true}, ""}));
  }
}

// The one rule of every format for a profile that is damaged, or that does
// not describe the pixels: the image is read as without it, the profile is
// left out and flagged, with the reason.
TEST(Reading, ADamagedOrMisfitProfileIsLeftOutTheSameWayInEveryFormat) {
  const std::string rgb = rgbProfileBytes();
  if (rgb.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  const std::string grey = profileOfSpace(rgb, "GRAY");
  ScratchDir dir;
  const Samples colour = asymmetricSamples(16, 9, 3, 8);
  const Samples greys = asymmetricSamples(16, 9, 1, 8);
  // Each file is written under the same scratch name and read back at once, so the cases below
  // hold bytes in memory and can overwrite one another's file.
  const auto file = [&](const std::function<void(const std::string&)>& make) {
    make(dir.file("x"));
    return readFile(dir.file("x"));
  };
  // PNG files are made here without a profile. The cases put the iCCP chunk in afterwards with
  // withIccpChunk, which can also give it a wrong CRC.
  const auto png = [&](const Samples& s) {
    return file([&](const std::string& path) {
      PngOptions o;
      o.colourType = s.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
      writePngFile(path, s, o);
    });
  };
  const auto tiff = [&](const Samples& s, const std::string& profile) {
    return file([&](const std::string& path) {
      TiffOptions o;
      o.photometric = s.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
      o.iccProfile = profile;
      writeTiffFile(path, s, o);
    });
  };
  const auto jpeg = [&](const Samples& s, const std::string& profile) {
    return file([&](const std::string& path) {
      JpegOptions o;
      o.space = s.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
      o.iccProfile = profile;
      writeJpegFile(path, s, o);
    });
  };
  // Lossless, so that the pixels can be compared exactly with the samples below.
  const auto webp = [&](const std::string& profile) {
    return file([&](const std::string& path) {
      WebpOptions o;
      o.lossless = true;
      o.iccProfile = profile;
      writeWebpFile(path, colour, o);
    });
  };
  // A TIFF whose profile tag's bytes are said to lie beyond the file's end.
  std::string tiffTagBeyond = tiff(colour, rgb);
  // Bytes 4 to 7 of a TIFF file hold the offset of its first directory. That begins with a
  // two-byte entry count, of which the low byte is enough below 256 entries; the bytes are read as
  // little-endian.
  const std::uint32_t directory = getU32(tiffTagBeyond, 4);
  for (std::size_t e = 0, entries = static_cast<unsigned char>(tiffTagBeyond[directory]); e < entries; ++e) {
    // Entries of 12 bytes follow the two-byte count. With the directory at offset 8, entry 3
    // starts at 8 + 2 + 36 = 46.
    const std::size_t at = directory + 2 + 12 * e;
    if (static_cast<unsigned char>(tiffTagBeyond[at]) + 256 * static_cast<unsigned char>(tiffTagBeyond[at + 1]) ==
        TIFFTAG_ICCPROFILE) {
      // The last four bytes of an entry, at + 8, say where its data lies. Only this offset is
      // changed: the tag, its type and its count stay valid, so the fault is met when the data is
      // fetched.
      putU32(tiffTagBeyond, at + 8, static_cast<std::uint32_t>(tiffTagBeyond.size() + 4096));
    }
  }
  // A JPEG whose one ICC marker says it is the first of two.
  std::string jpegMarkersShort = jpeg(colour, rgb);
  const std::size_t marker = jpegMarkersShort.find(std::string("ICC_PROFILE\0", 12));
  ASSERT_NE(marker, std::string::npos);
  // After the 12 bytes of the identifier, its closing zero included, come the marker's sequence
  // number and then the number of markers. Setting the latter to 2 makes the profile incomplete,
  // as no second marker follows.
  jpegMarkersShort[marker + 13] = '\2';

  const struct {
    const char* name;
    std::string bytes;
    std::string profile;  // what is kept; empty when left out
    std::string reason;   // a part of the reason
  } cases[] = {
      {"PNG, RGB profile on RGB", withIccpChunk(png(colour), rgb), rgb, ""},
      {"PNG, grey profile on grey", withIccpChunk(png(greys), grey), grey, ""},
      {"PNG, wrong CRC", withIccpChunk(png(colour), rgb, true), "", "CRC"},
      {"PNG, grey profile on RGB", withIccpChunk(png(colour), grey), "", "Gray color space not permitted on RGB"},
      {"PNG, RGB profile on grey", withIccpChunk(png(greys), rgb), "", "RGB color space not permitted on grayscale"},
      {"TIFF, RGB profile on RGB", tiff(colour, rgb), rgb, ""},
      {"TIFF, grey profile on grey", tiff(greys, grey), grey, ""},
      {"TIFF, tag beyond the file", tiffTagBeyond, "", "ICC Profile"},
      {"TIFF, grey profile on RGB", tiff(colour, grey), "", "it describes grey data, and the pixels are RGB"},
      {"TIFF, RGB profile on grey", tiff(greys, rgb), "", "it describes RGB data, and the pixels are grey"},
      {"TIFF, CMYK profile on RGB", tiff(colour, profileOfSpace(rgb, "CMYK")), "", "it describes CMYK data"},
      {"TIFF, shorter than a header", tiff(colour, rgb.substr(0, 100)), "", "100 bytes, fewer than"},
      {"JPEG, RGB profile on RGB", jpeg(colour, rgb), rgb, ""},
      {"JPEG, grey profile on grey", jpeg(greys, grey), grey, ""},
      {"JPEG, markers short of a profile", jpegMarkersShort, "", "APP2 markers"},
      {"JPEG, grey profile on RGB", jpeg(colour, grey), "", "it describes grey data, and the pixels are RGB"},
      {"JPEG, RGB profile on grey", jpeg(greys, rgb), "", "it describes RGB data, and the pixels are grey"},
      {"WebP, RGB profile", webp(rgb), rgb, ""},
      {"WebP, grey profile", webp(grey), "", "it describes grey data, and the pixels are RGB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reader = tint::openImage(std::make_unique<tint::MemorySource>(c.bytes));
    EXPECT_EQ(reader->iccProfile(), c.profile);
    EXPECT_EQ(reader->iccProfileLeftOut(), c.profile.empty());
    // An empty reason is found in any string, so for a profile that is kept this line proves
    // nothing. The next one does, by requiring the reader's reason to be empty then, and not empty
    // when the profile is left out.
    EXPECT_NE(reader->iccProfileLeftOutReason().find(c.reason), std::string::npos) << reader->iccProfileLeftOutReason();
    EXPECT_EQ(reader->iccProfileLeftOutReason().empty(), !c.profile.empty());
    // The pixels as without any profile (JPEG's decoding is JpegReads').
    const std::string name = c.name;
    if (name.rfind("JPEG", 0) == 0) continue;
    // The expected pixels are chosen by the case's name: a case with grey samples must have "on
    // grey" in its name, and one with colour samples must not.
    const bool greyPixels = name.find("on grey") != std::string::npos;
    EXPECT_EQ(decodeBytes(c.bytes).samples,
              handedOut(greyPixels ? greys : colour, false, [](std::uint16_t v) { return v; }));
  }
}

// ---- writing ------------------------------------------------------------------

TEST(Writing, WhatIsWrittenIsReadBackAsTheFormatStoresIt) {
  // Without icc-profiles-free this is empty, and the test still runs, only without a profile.
  const std::string profile = rgbProfileBytes();
  for (const ImageFormat* format : tint::imageFormats()) {
    for (const PixelLayout layout :
         {PixelLayout{8, false}, PixelLayout{8, true}, PixelLayout{16, false}, PixelLayout{16, true}}) {
      SCOPED_TRACE(std::string(format->name) + " " + std::to_string(layout.depth) + (layout.alpha ? " alpha" : ""));
      // The width is chosen so that rows do not end on a multiple of four bytes: 23 pixels of 3
      // bytes make 69, which BMP has to pad to 72.
      const tint::ImageHeader header{23, 9, layout, profile};
      const std::string file = written(*format, header);
      // A sink that takes no offsets gets the very same file.
      EXPECT_EQ(written(*format, header, false), file);
      const Decoded d = decodeBytes(file);
      // What the format can keep of the asked layout: 16 bits with alpha comes back as 8 bits
      // without alpha from a format that has neither. The expected rows are made in this layout.
      const PixelLayout stored{format->limits.sixteenBits ? layout.depth : 8, format->limits.alpha && layout.alpha};
      EXPECT_EQ(d.format, format);
      EXPECT_EQ(d.layout, stored);
      EXPECT_EQ(d.width, 23);
      EXPECT_EQ(d.height, 9);
      EXPECT_EQ(d.profile, format->limits.largestProfile > 0 ? profile : "");
      const std::vector<std::uint8_t> rows = rowsOf(23, 9, stored);
      // Decoded samples are counted one by one, rows in bytes: 23 × 9 RGB pixels are 621 samples,
      // and 1242 bytes at 16 bits. The test stops here on a mismatch, since the loop below would
      // read past the rows.
      ASSERT_EQ(d.samples.size() * static_cast<std::size_t>(stored.bytesPerSample()), rows.size());
      double total = 0;
      for (std::size_t i = 0; i < d.samples.size(); ++i) {
        std::uint16_t want = rows[i];
        if (stored.depth == 16) std::memcpy(&want, rows.data() + 2 * i, 2);
        // Differences are summed without their sign, so they cannot cancel out, and a mean of 0
        // means that every sample is equal.
        total += std::abs(int(d.samples[i]) - int(want));
      }
      // JPEG loses a little; every other format stores the rows exactly.
      EXPECT_LE(total / static_cast<double>(d.samples.size()), format == &tint::kJpegFormat ? 8.0 : 0.0);
    }
  }
}

// A profile a format cannot carry (none at all, one of other data than
// RGB, one larger than the format holds) is left out, and the writer says
// so; the pixels are written. One of the largest size a format holds is
// carried whole and read back: what is written is read.
TEST(Writing, AProfileTheFormatCannotCarryIsLeftOutAndSaid) {
  const std::string rgb = rgbProfileBytes();
  if (rgb.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  // Rows go in from the first on, whatever order() says, because only the width and the profile
  // are checked afterwards. Each is 7 pixels of 3 bytes, hence the 21. The list of things left out
  // is read after finish().
  const auto writeWith = [](const ImageFormat& format, const std::string& profile, std::vector<std::string>& leftOut) {
    tint::MemorySink sink;
    const auto writer = tint::createImage(sink, format, tint::ImageHeader{7, 3, PixelLayout{}, profile});
    const std::vector<std::uint8_t> rows = rowsOf(7, 3, PixelLayout{});
    for (std::int64_t y = 0; y < 3; ++y) writer->writeRows(rows.data() + 21 * y, 1);
    writer->finish();
    leftOut = writer->leftOut();
    return sink.bytes();
  };
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::uint64_t largest = format->limits.largestProfile;
    const std::string file = "a " + std::string(format->name) + " file ";
    // Each case pairs a profile with the reason expected for leaving it out, empty when it is
    // carried. A format that holds no profiles gives that reason first, even for a profile that is
    // of the wrong space or too short.
    std::vector<std::pair<std::string, std::string>> cases = {
        {rgb, largest == 0 ? file + "holds none" : ""},
        {profileOfSpace(rgb, "GRAY"),
         largest == 0 ? file + "holds none" : "it describes grey data, and the output is RGB"},
        {rgb.substr(0, 100),
         largest == 0 ? file + "holds none" : "it has 100 bytes, fewer than an ICC profile's header"}};
    if (largest > 0 && largest <= (std::uint64_t{32} << 20)) {  // the two sizes made in memory
      // Profile sizes are multiples of four, so the limit is rounded down to one. A limit of
      // 16707345 gives 16707344, which must be carried, and four bytes more, 16707348, is the
      // smallest such size that must be refused.
      const std::size_t most = static_cast<std::size_t>(largest) & ~std::size_t{3};
      cases.push_back({profileOfSize(rgb, most), ""});
      cases.push_back(
          {profileOfSize(rgb, most + 4), file + "holds one of at most " + std::to_string(largest) + " bytes"});
    }
    for (const auto& [profile, why] : cases) {
      SCOPED_TRACE(profile.size());
      std::vector<std::string> leftOut;
      const std::string bytes = writeWith(*format, profile, leftOut);
      const Decoded d = decodeBytes(bytes);
      EXPECT_EQ(d.width, 7);
      if (why.empty()) {
        EXPECT_EQ(leftOut, std::vector<std::string>{});
        // Compared inside EXPECT_TRUE so that a failure does not print two profiles of many
        // megabytes.
        EXPECT_TRUE(d.profile == profile);
      } else {
        EXPECT_EQ(leftOut, std::vector<std::string>{"the ICC profile (" + std::to_string(profile.size()) +
                                                    " bytes) is left out: " + why});
        EXPECT_EQ(d.profile, "");
      }
    }
  }
}

// The steps that hold a whole image ask for their memory first, and are
// refused above the limit with what needs how much; the streaming ones
// are not limited at all.
TEST(Writing, AndReadingEveryWholeImageIsHeldToTheMemoryLimit) {
  const auto png = [](bool interlaced) {
    ScratchDir dir;
    PngOptions o;
    o.interlaced = interlaced;
    writePngFile(dir.file("x"), asymmetricSamples(100, 50, 3, 16), o);
    return readFile(dir.file("x"));
  };
  const auto jpeg = [](bool progressive) {
    ScratchDir dir;
    JpegOptions o;
    o.progressive = progressive;
    writeJpegFile(dir.file("x"), asymmetricSamples(100, 50, 3, 8), o);
    return readFile(dir.file("x"));
  };
  const std::string webp = [] {
    ScratchDir dir;
    WebpOptions o;
    o.lossless = true;
    writeWebpFile(dir.file("x"), asymmetricSamples(100, 50, 4, 8), o);
    return readFile(dir.file("x"));
  }();
  // Returns a step to be run later. The file is made while the table is built, under the default
  // limit, so only the decoding is held to the low one.
  const auto read = [](const std::string& bytes) { return [bytes] { decodeBytes(bytes); }; };
  const auto write = [](const char* format, bool seekable, tint::RowOrder order) {
    return [=] {
      tint::MemorySink sink(seekable);
      const auto writer =
          tint::createImage(sink, *tint::formatNamed(format), tint::ImageHeader{100, 50, PixelLayout{}, ""});
      // The order has to be settled before the first row. It decides whether a BMP into a pipe can
      // stream or must be held whole until its end.
      writer->setOrder(order);
      const std::vector<std::uint8_t> rows = rowsOf(100, 50, PixelLayout{});
      writer->writeRows(rows.data(), 50);
      writer->finish();
    };
  };
  const auto top = tint::RowOrder::TopLineFirst, bottom = tint::RowOrder::BottomLineFirst;
  // A limit of 0 refuses the first request for a whole image, so the sentence names that request.
  // WebP decoding makes two: with the limit at the file's own size the reading passes and the
  // decoding is refused. The sizes follow from the shape: 100 × 50 × 6 bytes and 50 pointers of 8
  // are 30400 bytes, 29.7 KiB; 168 blocks of 128 bytes are 21 KiB; 5000 pixels of 3 bytes are 14.6
  // KiB.
  const struct {
    const char* name;
    std::function<void()> run;
    std::string sentence;  // empty: a streaming step
    std::uint64_t limit = 0;
  } cases[] = {
      // 100 × 50 pixels of 6 bytes, and a pointer to each row.
      {"an interlaced PNG", read(png(true)), "an interlaced PNG of 100 \xC3\x97 50 needs 29.7 KiB to decode"},
      // Blocks of 128 bytes: 14 × 8 of luma, 7 × 4 of each chroma (4:2:0).
      {"a progressive JPEG", read(jpeg(true)), "a progressive JPEG of 100 \xC3\x97 50 needs 21 KiB to decode"},
      {"a WebP file", read(webp),
       "a WebP file of " + std::to_string(webp.size()) + " bytes needs " + tint::memorySizeText(webp.size()) +
           " to be read"},
      // The file, 4 bytes a pixel of rows and 4 of libwebp's own.
      {"a WebP file, read", read(webp),
       "a WebP of 100 \xC3\x97 50 needs " + tint::memorySizeText(webp.size() + 5000 * 8) + " to decode", webp.size()},
      {"a WebP output", write("WebP", true, top), "a WebP of 100 \xC3\x97 50 needs 195.3 KiB to encode"},  // 40 a pixel
      {"a TIFF output into a pipe", write("TIFF", false, top),
       "a TIFF of 100 \xC3\x97 50 written into a pipe needs 14.6 KiB to be held until its end"},
      {"a BMP output top line first into a pipe", write("BMP", false, top),
       "a BMP of 100 \xC3\x97 50 written top line first into a pipe needs 14.6 KiB to be held until its end"},
      {"a PNG", read(png(false)), ""},
      {"a baseline JPEG", read(jpeg(false)), ""},
      {"a TIFF output into a file", write("TIFF", true, top), ""},
      {"a BMP output top line first into a file", write("BMP", true, top), ""},
      {"a BMP output bottom line first into a pipe", write("BMP", false, bottom), ""},
      {"a PNG output into a pipe", write("PNG", false, top), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const ScopedMemoryLimit low(c.limit);
      try {
        c.run();
        // Reached only when nothing was refused, which is right for the streaming steps alone,
        // those with an empty sentence. A streaming step that is refused fails below, as its
        // message cannot match.
        EXPECT_EQ(c.sentence, "") << "not refused";
      } catch (const tint::Refused& refused) {
        EXPECT_EQ(refused.reason(), tint::Refusal::MemoryLimit);
        EXPECT_EQ(std::string(refused.what()),
                  c.sentence + ", more than the limit of " + tint::memorySizeText(c.limit) + " (TINT_MEMORY_LIMIT)");
      }
    }
    // The low limit has ended with its block. The same step must now succeed, which shows that the
    // limit alone was the cause of the refusal.
    EXPECT_NO_THROW(c.run()) << "under the default limit";
  }
}

TEST(Writing, AShapeOutsideTheFormatsLimitsIsRefusedBeforeTheOutputIsTouched) {
  ScratchDir dir;
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string name = dir.file(outputName(*format));
    writeFile(name, "old");
    const std::int64_t smallest = format->limits.smallestSide, largest = format->limits.largestSide;
    // One side too large, in each direction, and a width one below the smallest, which is 0 where
    // a format starts at 1. The other side is 1 throughout.
    for (const auto& [width, height] :
         {std::pair{largest + 1, std::int64_t{1}}, std::pair{std::int64_t{1}, largest + 1},
          std::pair{smallest - 1, std::int64_t{1}}}) {
      try {
        tint::createImage(name, tint::ImageHeader{width, height, PixelLayout{}, ""});
        ADD_FAILURE() << width << " × " << height << " was taken";
      } catch (const tint::Refused& refused) {
        EXPECT_EQ(refused.reason(), tint::Refusal::UnstorableShape);
        EXPECT_EQ(std::string(refused.what()), std::string(format->name) + " holds images of " +
                                                   std::to_string(smallest) + " to " + std::to_string(largest) +
                                                   " pixels a side");
      }
      EXPECT_EQ(readFile(name), "old");
    }
  }
}

TEST(Writing, RowsAreCountedAndAnImageWithRowsMissingOrTooManyIsNeverWritten) {
  ScratchDir dir;
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string name = dir.file(outputName(*format));
    writeFile(name, "old");
    // Three rows for an image of two, so that the call with too many rows still points at memory
    // that exists.
    const std::vector<std::uint8_t> rows = rowsOf(5, 3, PixelLayout{});
    {
      const auto writer = tint::createImage(name, tint::ImageHeader{5, 2, PixelLayout{}, ""});
      writer->writeRows(rows.data(), 1);
      // One row is in and two more would make three of two, so the call is refused. finish() must
      // refuse as well, and once the writer is gone the old file must still be there.
      EXPECT_EQ(refusalOf([&] { writer->writeRows(rows.data(), 2); }), tint::Refusal::WrongRowCount);
      EXPECT_EQ(refusalOf([&] { writer->finish(); }), tint::Refusal::WrongRowCount);
    }
    EXPECT_EQ(readFile(name), "old");
  }
}

// A sink that fails once it holds `room` bytes, with a sentence of its own.
class FullSink final : public tint::ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  void write(const void*, std::size_t count) override {
    // A write that just fills the room still passes. One that does not fit is refused whole and
    // takes nothing from the room: with 100 bytes, a write of 60 leaves 40, and a further one of
    // 41 fails.
    if (count > room_) throw tint::Refused(tint::Refusal::WriteFailed, "the disk is full");
    room_ -= count;
  }
  bool seekable() const override { return true; }
  // Writes at an offset succeed without storing anything and do not count against the room, so
  // only write() can fail.
  void writeAt(std::uint64_t, const void*, std::size_t) override {}

 private:
  std::size_t room_;
};

TEST(Writing, ASinksOwnRefusalComesOutThroughTheFormatsLibrary) {
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    // No room fails at the first bytes written, 100 bytes possibly later, once the file has been
    // begun. Both must end in the same refusal.
    for (const std::size_t room : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE(room);
      try {
        // The sink is declared before the writer and so outlives it, also while an exception
        // unwinds. Creating the writer is inside the try too, since a format may write its first
        // bytes there.
        FullSink sink(room);
        const auto writer = tint::createImage(sink, *format, tint::ImageHeader{300, 200, PixelLayout{}, ""});
        const std::vector<std::uint8_t> rows = rowsOf(300, 200, PixelLayout{});
        writer->writeRows(rows.data(), 200);
        writer->finish();
        ADD_FAILURE() << "written";
      } catch (const tint::Refused& refused) {
        EXPECT_EQ(refused.reason(), tint::Refusal::WriteFailed);
        EXPECT_EQ(std::string(refused.what()), "the disk is full");
      }
    }
  }
}

}  // namespace
