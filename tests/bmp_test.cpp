// BMP files (image/bmp.h): every layout read, top line first, whatever the
// file's row order, pad and filler; damaged and hostile files refused
// before anything is allocated; the streaming reader and writer.
#include "image/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/reader.h"
#include "image/writer.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::Plane;

void expectPlanesHold(const Image& got, int width, int height, const std::vector<Rgb>& pixels) {
  const Image want = imageOf(width, height, pixels);
  ASSERT_EQ(got.r.rows(), height);
  ASSERT_EQ(got.r.cols(), width);
  EXPECT_EQ(got.r, want.r);
  EXPECT_EQ(got.g, want.g);
  EXPECT_EQ(got.b, want.b);
}

Image read(const std::string& path) { return readPlanes(path); }

// ---- reading well-formed files -------------------------------------------

class ReadLayout : public ::testing::TestWithParam<BmpLayout> {};

TEST_P(ReadLayout, GivesTopLineFirstWhateverTheFileOrderPadAndFiller) {
  const BmpLayout l = GetParam();
  const int height = l.height;
  const std::vector<Rgb> pixels = asymmetricPixels(l.width, height);
  BmpOptions o = l.options();
  ScratchDir dir;
  writeFile(dir.file("a.bmp"), makeBmp(l.width, height, pixels, o));
  expectPlanesHold(read(dir.file("a.bmp")), l.width, height, pixels);

  o.filler = 0x00;  // pad bytes and the fourth byte are never looked at
  writeFile(dir.file("b.bmp"), makeBmp(l.width, height, pixels, o));
  expectPlanesHold(read(dir.file("b.bmp")), l.width, height, pixels);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReadLayout, ::testing::ValuesIn(bmpLayouts()),
                         [](const ::testing::TestParamInfo<BmpLayout>& p) { return std::string(p.param.name); });

TEST(BmpReads, PixelOffsetBelowTheHeadersReadsHeaderBytesAsPixels) {
  // One 24-bit pixel read from offset 0: blue 'B', green 'M', red = low byte of bfSize.
  std::string file = bmpHeaders(1, 1, 24, 0);
  file += std::string("\x01\x02\x03\x00", 4);
  putU32(file, 2, 0x000000C8);
  ScratchDir dir;
  writeFile(dir.file("a.bmp"), file);
  const Image im = read(dir.file("a.bmp"));
  EXPECT_EQ(im.b(0, 0), 'B');
  EXPECT_EQ(im.g(0, 0), 'M');
  EXPECT_EQ(im.r(0, 0), 0xC8);
}

TEST(BmpReads, ZeroHeightOrWidthGivesEmptyPlanes) {
  ScratchDir dir;
  writeFile(dir.file("h0.bmp"), bmpHeaders(7, 0, 24));
  writeFile(dir.file("w0.bmp"), bmpHeaders(0, 9, 32));
  writeFile(dir.file("w0_far_offset.bmp"), bmpHeaders(0, -9, 24, 5000));
  const Image h0 = read(dir.file("h0.bmp"));
  EXPECT_EQ(h0.r.rows(), 0);
  EXPECT_EQ(h0.r.cols(), 7);
  EXPECT_EQ(h0.b.cols(), 7);
  const Image w0 = read(dir.file("w0.bmp"));
  EXPECT_EQ(w0.g.rows(), 9);
  EXPECT_EQ(w0.g.cols(), 0);
  const Image far = read(dir.file("w0_far_offset.bmp"));
  EXPECT_EQ(far.b.rows(), 9);
}

TEST(BmpReads, PlanesTakeTheNewShapeWhateverTheyHeld) {
  ScratchDir dir;
  const std::vector<Rgb> pixels = asymmetricPixels(3, 2);
  writeFile(dir.file("a.bmp"), makeBmp(3, 2, pixels));
  Image im{Plane::Constant(40, 50, 9.0), Plane::Constant(2, 3, 9.0), Plane::Constant(3, 2, 9.0)};
  readPlanes(dir.file("a.bmp"), im.r, im.g, im.b);
  expectPlanesHold(im, 3, 2, pixels);
}

// ---- refusing bad files ------------------------------------------------------

TEST(BmpReads, RefusesDamagedAndUnsupportedFilesWithoutResizing) {
  // Through openImage, as every file is read: one that does not start with
  // "BM" is no BMP file.
  ScratchDir dir;
  for (const BadFile& bad : badBmpFiles()) {
    SCOPED_TRACE(bad.name);
    const std::string path = dir.file(std::string(bad.name) + ".bmp");
    writeFile(path, bad.bytes);
    Image im{Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0)};
    EXPECT_EQ(refusalOf([&] { readPlanes(path, im.r, im.g, im.b); }), bad.reason);
    // Refused before any plane was resized: a hostile size takes no memory.
    EXPECT_EQ(im.r.rows(), 2);
    EXPECT_EQ(im.b.cols(), 3);
  }
}

TEST(BmpReads, RefusesNamesThatAreNotReadableFiles) {
  ScratchDir dir;
  const std::pair<std::string, tint::Refusal> names[] = {{dir.file("missing.bmp"), tint::Refusal::CannotOpen},
                                                         {"", tint::Refusal::CannotOpen},
                                                         {dir.path().string(), tint::Refusal::IsDirectory},
                                                         {dir.file("no/such/dir.bmp"), tint::Refusal::CannotOpen}};
  for (const auto& [fileName, reason] : names) {
    SCOPED_TRACE(fileName);
    const std::string& name = fileName;  // a lambda takes no structured binding before C++20
    Image im{Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0)};
    EXPECT_EQ(refusalOf([&] { readPlanes(name, im.r, im.g, im.b); }), reason);
    EXPECT_EQ(im.r, Plane::Constant(2, 3, 7.0));
  }
}

TEST(BmpReads, EveryProperPrefixOfAValidFileIsRefused) {
  ScratchDir dir;
  const std::string path = dir.file("cut.bmp");
  for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
    BmpOptions o;
    o.bits = bits;
    const std::string whole = makeBmp(5, 3, asymmetricPixels(5, 3), o);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      writeFile(path, whole.substr(0, n));
      Image im;
      const tint::Refusal reason = refusalOf([&] { readPlanes(path, im.r, im.g, im.b); });
      EXPECT_TRUE(reason == (n < 2 ? tint::Refusal::NotAnImage : tint::Refusal::TruncatedHeader) ||
                  reason == tint::Refusal::PixelsOutsideFile)
          << bits << " bits, " << n << " bytes: " << reason;
    }
    writeFile(path, whole);
    Image im;
    EXPECT_NO_THROW(readPlanes(path, im.r, im.g, im.b));
  }
}

TEST(BmpReads, DamagedHeaderBytesNeverBreakTheReader) {
  // Every header byte of valid files, each replaced in several ways: the
  // read either succeeds with planes no larger than the file can hold, or
  // throws. Run under the sanitizers this also shows no stray access.
  ScratchDir dir;
  const std::string path = dir.file("flip.bmp");
  for (const BmpLayout& layout : {bmpLayouts()[0], bmpLayouts()[5], bmpLayouts()[7]}) {
    const std::string whole = layout.file();
    for (std::size_t at = 0; at < 54; ++at) {
      for (const unsigned mask : {0x01u, 0x80u, 0xFFu}) {
        std::string file = whole;
        file[at] = static_cast<char>(static_cast<unsigned char>(file[at]) ^ mask);
        writeFile(path, file);
        Image im;
        try {
          readPlanes(path, im.r, im.g, im.b);
        } catch (...) {
          continue;
        }
        ASSERT_LE(3 * im.r.size(), static_cast<Eigen::Index>(file.size())) << layout.name << " byte " << at;
        ASSERT_EQ(im.g.rows(), im.r.rows());
        ASSERT_EQ(im.b.cols(), im.r.cols());
      }
    }
  }
}

}  // namespace

// ---- the streaming reader and writer ----------------------------------------

TEST(BmpReader, AFileThatShrinksAfterItsChecksIsRefusedWhenARowIsMissing) {
  // Rows with pad bytes, and rows without, which are read straight into
  // place; more of them than the input's buffer holds.
  for (const int width : {201, 200}) {
    SCOPED_TRACE(width);
    ScratchDir dir;
    const int height = 300;
    writeFile(dir.file("a.bmp"), makeBmp(width, height, asymmetricPixels(width, height)));
    const std::unique_ptr<tint::ImageReader> reader = tint::openImage(dir.file("a.bmp"));
    fs::resize_file(dir.file("a.bmp"), static_cast<std::uintmax_t>(54 + ((3 * width + 3) & ~3)));  // one row left
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(3 * width * 3));
    EXPECT_EQ(refusalOf([&] {
                while (reader->readRows(rows.data(), 3) > 0) {
                }
              }),
              tint::Refusal::TruncatedPixels);
  }
}

TEST(BmpReader, EitherOrderOfEitherFileGivesTheSameLines) {
  for (const BmpLayout& l : bmpLayouts()) {
    SCOPED_TRACE(l.name);
    const std::string file = l.file();
    const auto lines = [&](tint::RowOrder order) {
      const auto reader = tint::openImage(std::make_unique<tint::MemorySource>(file));
      EXPECT_TRUE(reader->setOrder(order));
      std::vector<std::uint8_t> rows(static_cast<std::size_t>(l.width * l.height * 3));
      std::int64_t done = 0;
      while (const std::int64_t got = reader->readRows(rows.data() + done * l.width * 3, 2)) done += got;
      EXPECT_EQ(done, l.height);
      return rows;
    };
    const std::vector<std::uint8_t> down = lines(tint::RowOrder::TopLineFirst);
    const std::vector<std::uint8_t> up = lines(tint::RowOrder::BottomLineFirst);
    const std::ptrdiff_t row = l.width * 3;
    for (std::ptrdiff_t y = 0; y < l.height; ++y) {
      ASSERT_TRUE(
          std::equal(down.begin() + y * row, down.begin() + (y + 1) * row, up.begin() + (l.height - 1 - y) * row))
          << y;
    }
  }
}

TEST(BmpWriter, RowsTopLineFirstMakeTheSameFileIntoAFileAndIntoAPipe) {
  const int width = 7, height = 5;  // rows with pad bytes
  const std::vector<Rgb> pixels = asymmetricPixels(width, height);
  std::vector<std::uint8_t> rows;  // top line first, blue, green, red
  for (const Rgb& p : pixels) rows.insert(rows.end(), {p.b, p.g, p.r});
  BmpOptions o;
  o.filler = 0;
  std::string want = makeBmp(width, height, pixels, o);
  putU32(want, 34, 24 * height);  // biSizeImage, which the hand-made file leaves 0
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable);
    tint::MemorySink sink(seekable);
    const auto writer =
        tint::createImage(sink, tint::kBmpFormat, tint::ImageHeader{width, height, tint::PixelLayout{}, ""});
    ASSERT_TRUE(writer->setOrder(tint::RowOrder::TopLineFirst));
    writer->writeRows(rows.data(), 2);
    writer->writeRows(rows.data() + 2 * width * 3, 3);
    writer->finish();
    EXPECT_EQ(sink.bytes(), want);
  }
}
