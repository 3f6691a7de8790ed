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
#include <memory>
#include <string>
#include <vector>

#include "encoders.h"
#include "image/formats.h"
#include "image/jpeg.h"
#include "image/reader.h"
#include "image/writer.h"
#include "platform/sink.h"
#include "platform/source.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::ImageFormat;
using tint::PixelLayout;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Rows of `layout`, every sample different from its neighbours, the
// largest and smallest of the depth among them.
std::vector<std::uint8_t> rowsOf(std::int64_t width, std::int64_t height, PixelLayout layout) {
  const Samples s =
      asymmetricSamples(static_cast<int>(width), static_cast<int>(height), layout.channels(), layout.depth);
  std::vector<std::uint8_t> rows;
  for (const std::uint16_t v : s.values) {
    if (layout.depth == 16) {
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
  const std::vector<std::uint8_t> rows = rowsOf(header.width, header.height, writer->layout());
  if (writer->order() == tint::RowOrder::BottomLineFirst) {
    const std::int64_t rowBytes = header.width * writer->layout().bytesPerPixel();
    for (std::int64_t y = header.height - 1; y >= 0; --y) writer->writeRows(rows.data() + y * rowBytes, 1);
  } else {
    writer->writeRows(rows.data(), header.height);
  }
  writer->finish();
  EXPECT_FALSE(writer->writesInto("anything"));
  return sink.bytes();
}

std::string outputName(const ImageFormat& format) { return "out" + std::string(tint::extensionsOf(format).front()); }

// ---- the table ----------------------------------------------------------------

TEST(FormatTable, EachFormatIsFoundByItsContentItsExtensionsAndItsName) {
  ASSERT_FALSE(tint::imageFormats().empty());
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string file = written(*format, tint::ImageHeader{5, 3, PixelLayout{}, ""});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    EXPECT_EQ(tint::formatOfContent(bytes, std::min(file.size(), tint::kFirstBytes)), format);
    EXPECT_EQ(tint::formatNamed(format->name), format);
    ASSERT_FALSE(tint::extensionsOf(*format).empty());
    for (const std::string_view extension : tint::extensionsOf(*format)) {
      EXPECT_EQ(extension.front(), '.');
      EXPECT_EQ(&tint::outputFormatOf("a" + std::string(extension)), format);
      EXPECT_EQ(&tint::outputFormatOf("A.B" + upper(extension)), format);
    }
  }
  const std::uint8_t text[] = "not a picture at all";
  EXPECT_EQ(tint::formatOfContent(text, sizeof text), nullptr);
  EXPECT_EQ(tint::formatOfContent(text, 0), nullptr);
  EXPECT_EQ(tint::formatNamed("GIF"), nullptr);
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
    if (format != tint::imageFormats().front()) {
      for (const std::string_view extension : tint::extensionsOf(*format)) {
        EXPECT_NE(writing.find(extension), std::string::npos);
        EXPECT_NE(tint::outputNamesHelp().find(extension), std::string::npos);
      }
    }
    // Each clause of what is kept names the formats that keep it, and no other.
    const auto clause = [&](const char* what) {
      const std::size_t end = kept.find(what);
      const std::size_t start = kept.rfind(';', end);
      return kept.substr(start == std::string::npos ? 0 : start, end - (start == std::string::npos ? 0 : start));
    };
    const auto names = [&](const std::string& text) {
      return (" " + text + " ").find(" " + name + " ") != std::string::npos ||
             (" " + text).find(" " + name + ",") != std::string::npos;
    };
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
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = lines.substr(start, end - start);
    EXPECT_LE(line.size(), 40u) << line;
    EXPECT_NE(line.back(), ' ');
    EXPECT_EQ(line.rfind("  ", 0), 0u);
    joined += (joined.empty() ? "" : " ") + line.substr(2);
  }
  EXPECT_EQ(start, lines.size());  // every line ends in a line feed
  EXPECT_EQ(joined, text);
}

// ---- reading ------------------------------------------------------------------

TEST(Reading, AFileOfNoFormatIsNotAnImageAndTheSentenceNamesTheFormats) {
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

TEST(Reading, EveryProperPrefixOfAFileOfEachFormatIsRefused) {
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    // (Without a profile: a TIFF file's directory comes before its tags'
    // data, and libtiff leaves out unseen a profile cut off.)
    expectEveryPrefixRefused(written(*format, tint::ImageHeader{12, 10, PixelLayout{16, true}, ""}));
  }
}

// ---- writing ------------------------------------------------------------------

TEST(Writing, WhatIsWrittenIsReadBackAsTheFormatStoresIt) {
  const std::string profile = rgbProfileBytes();
  for (const ImageFormat* format : tint::imageFormats()) {
    for (const PixelLayout layout :
         {PixelLayout{8, false}, PixelLayout{8, true}, PixelLayout{16, false}, PixelLayout{16, true}}) {
      SCOPED_TRACE(std::string(format->name) + " " + std::to_string(layout.depth) + (layout.alpha ? " alpha" : ""));
      const tint::ImageHeader header{23, 9, layout, profile};
      const std::string file = written(*format, header);
      // A sink that takes no offsets gets the very same file.
      EXPECT_EQ(written(*format, header, false), file);
      const Decoded d = decodeBytes(file);
      const PixelLayout stored{format->limits.sixteenBits ? layout.depth : 8, format->limits.alpha && layout.alpha};
      EXPECT_EQ(d.format, format);
      EXPECT_EQ(d.layout, stored);
      EXPECT_EQ(d.width, 23);
      EXPECT_EQ(d.height, 9);
      EXPECT_EQ(d.profile, format->limits.largestProfile > 0 ? profile : "");
      const std::vector<std::uint8_t> rows = rowsOf(23, 9, stored);
      ASSERT_EQ(d.samples.size() * static_cast<std::size_t>(stored.bytesPerSample()), rows.size());
      double total = 0;
      for (std::size_t i = 0; i < d.samples.size(); ++i) {
        std::uint16_t want = rows[i];
        if (stored.depth == 16) std::memcpy(&want, rows.data() + 2 * i, 2);
        total += std::abs(int(d.samples[i]) - int(want));
      }
      // JPEG loses a little; every other format stores the rows exactly.
      EXPECT_LE(total / static_cast<double>(d.samples.size()), format == &tint::kJpegFormat ? 8.0 : 0.0);
    }
  }
}

TEST(Writing, AShapeOutsideTheFormatsLimitsIsRefusedBeforeTheOutputIsTouched) {
  ScratchDir dir;
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    const std::string name = dir.file(outputName(*format));
    writeFile(name, "old");
    const std::int64_t smallest = format->limits.smallestSide, largest = format->limits.largestSide;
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
    const std::vector<std::uint8_t> rows = rowsOf(5, 3, PixelLayout{});
    {
      const auto writer = tint::createImage(name, tint::ImageHeader{5, 2, PixelLayout{}, ""});
      writer->writeRows(rows.data(), 1);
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
    if (count > room_) throw tint::Refused(tint::Refusal::WriteFailed, "the disk is full");
    room_ -= count;
  }
  bool seekable() const override { return true; }
  void writeAt(std::uint64_t, const void*, std::size_t) override {}

 private:
  std::size_t room_;
};

TEST(Writing, ASinksOwnRefusalComesOutThroughTheFormatsLibrary) {
  for (const ImageFormat* format : tint::imageFormats()) {
    SCOPED_TRACE(std::string(format->name));
    for (const std::size_t room : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE(room);
      try {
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
