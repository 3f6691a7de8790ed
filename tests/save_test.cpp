// Planes written whole (image/save.h): as a BMP name the exact bytes of a
// 24-bit file, samples converted as sampleToByte converts them, any matrix
// of the shape, empty and huge-but-empty images, failures that create
// nothing.
#include "image/save.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::Plane;

// A row of 5 pixels takes 15 bytes and is padded to 16, so three rows take 48 and the file 54 + 48
// = 102. The expected bytes come from the test's own makeBmp, not from the writer.
TEST(WriteImage, WritesExactHeadersBottomLineFirstAndZeroPad) {
  ScratchDir dir;
  const std::vector<Rgb> pixels = asymmetricPixels(5, 3);
  const Image im = imageOf(5, 3, pixels);
  tint::writeImage(dir.file("out.bmp"), im.r, im.g, im.b);
  const std::string file = readFile(dir.file("out.bmp"));

  BmpOptions o;
  // The padding byte of each row must be written as zero, so the hand-made file has to use zero
  // too.
  o.filler = 0;
  std::string want = makeBmp(5, 3, pixels, o);
  putU32(want, 34, 16 * 3);  // biSizeImage, which the hand-made file leaves 0
  EXPECT_EQ(file.size(), 54u + 16 * 3);
  EXPECT_EQ(file, want);
  EXPECT_EQ(getU32(file, 2), 54u + 48);
  // One colour plane and 24 bits per pixel, two little-endian 16-bit fields. The explicit length 4
  // keeps the zero bytes in the string.
  EXPECT_EQ(file.substr(26, 4), std::string("\x01\x00\x18\x00", 4));
}

// Eigen's << fills a plane row by row, so the first three values are the top row. Halves round up
// (127.5 to 128, 2.5 to 3), values out of range clamp (-7 to 0, 1e12 to 255) and NaN becomes 0.
// Different values in the two rows would show a flipped image.
TEST(WriteImage, ConvertsSamplesAndReadsBackInTheSameRows) {
  Image im{Plane(2, 3), Plane(2, 3), Plane(2, 3)};
  im.r << -0.5, 0.49, 0.5, 127.5, 254.49, 254.5;
  im.g << 255.0, 300.0, 1e12, std::numeric_limits<double>::quiet_NaN(), 2.5, -7.0;
  im.b << 1.0, 2.0, 3.0, 4.0, 5.0, 6.0;
  ScratchDir dir;
  tint::writeImage(dir.file("out.bmp"), im.r, im.g, im.b);
  const Image back = readPlanes(dir.file("out.bmp"));
  Plane r(2, 3), g(2, 3);
  r << 0, 0, 1, 128, 254, 255;
  g << 255, 255, 255, 0, 3, 0;
  EXPECT_EQ(back.r, r);
  EXPECT_EQ(back.g, g);
  EXPECT_EQ(back.b, im.b);
}

TEST(WriteImage, ColumnMajorMatricesGiveTheSameFile) {
  const Image im = imageOf(5, 3, asymmetricPixels(5, 3));
  // The copies hold the same coefficients, but MatrixXd stores them column by column. A writer
  // that walked the raw memory in order would scramble them.
  const Eigen::MatrixXd r = im.r, g = im.g, b = im.b;
  ScratchDir dir;
  for (const char* name : {"a.bmp", "a.png"}) {  // rows bottom line first, and top line first
    SCOPED_TRACE(name);
    tint::writeImage(dir.file(std::string("plane") + name), im.r, im.g, im.b);
    tint::writeImage(dir.file(std::string("matrix") + name), r, g, b);
    EXPECT_EQ(readFile(dir.file(std::string("plane") + name)), readFile(dir.file(std::string("matrix") + name)));
    const Image back = readPlanes(dir.file(std::string("plane") + name));
    EXPECT_EQ(back.r, im.r);
    EXPECT_EQ(back.b, im.b);
  }
}

// Width is at offset 18, height at 22 and the size of the pixel data at 34. The dimension that is
// not zero must still be recorded, 6 columns in one file and 4 rows in the other.
TEST(WriteImage, EmptyImagesGiveBareHeaders) {
  ScratchDir dir;
  const Plane noRows(0, 6), noColumns(4, 0);
  tint::writeImage(dir.file("rows.bmp"), noRows, noRows, noRows);
  tint::writeImage(dir.file("cols.bmp"), noColumns, noColumns, noColumns);
  const std::string rows = readFile(dir.file("rows.bmp"));
  const std::string cols = readFile(dir.file("cols.bmp"));
  ASSERT_EQ(rows.size(), 54u);
  ASSERT_EQ(cols.size(), 54u);
  EXPECT_EQ(getU32(rows, 2), 54u);
  EXPECT_EQ(getU32(rows, 18), 6u);
  EXPECT_EQ(getU32(rows, 22), 0u);
  EXPECT_EQ(getU32(rows, 34), 0u);
  EXPECT_EQ(getU32(cols, 18), 0u);
  EXPECT_EQ(getU32(cols, 22), 4u);
}

TEST(WriteImage, ReplacesALongerFileEntirely) {
  ScratchDir dir;
  writeFile(dir.file("out.bmp"), std::string(5000, 'z'));
  const Image im = imageOf(1, 1, {{1, 2, 3}});
  tint::writeImage(dir.file("out.bmp"), im.r, im.g, im.b);
  // 54 header bytes plus one 3-byte pixel padded to 4; any more would be left over from the 5000
  // old bytes.
  EXPECT_EQ(readFile(dir.file("out.bmp")).size(), 58u);
}

// Planes of different shapes are refused before a file appears. A missing folder is not created on
// the way, and a folder or an empty name given as the target counts as CannotCreate.
TEST(WriteImage, FailuresThrowAndCreateNothing) {
  ScratchDir dir;
  const Image im = imageOf(1, 1, {{1, 2, 3}});
  const Plane narrow(1, 0);
  EXPECT_EQ(refusalOf([&] { tint::writeImage(dir.file("shapes.bmp"), im.r, narrow, im.b); }),
            tint::Refusal::ShapeMismatch);
  EXPECT_FALSE(fs::exists(dir.file("shapes.bmp")));
  EXPECT_EQ(refusalOf([&] { tint::writeImage(dir.file("no/such/dir.bmp"), im.r, im.g, im.b); }),
            tint::Refusal::CannotCreate);
  EXPECT_FALSE(fs::exists(dir.file("no")));
  EXPECT_EQ(refusalOf([&] { tint::writeImage(dir.path().string(), im.r, im.g, im.b); }), tint::Refusal::CannotCreate);
  EXPECT_EQ(refusalOf([&] { tint::writeImage("", im.r, im.g, im.b); }), tint::Refusal::CannotCreate);
}

// /dev/full can be opened but refuses every write for lack of space, hence WriteFailed and not
// CannotCreate. Buffered bytes may meet that error only when flushed, and it must be reported even
// then.
TEST(WriteImage, AFullDiskIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Image im = imageOf(5, 3, asymmetricPixels(5, 3));
  EXPECT_EQ(refusalOf([&] { tint::writeImage("/dev/full", im.r, im.g, im.b); }), tint::Refusal::WriteFailed);
}

// A matrix-like object of any size that holds no storage, for shapes the
// header cannot describe.
struct HugeShape {
  // Rows come first, so {1, tooMany} is one very wide row. The writer accepts this type, so
  // rows(), cols() and coeff() are all it needs of a matrix.
  Eigen::Index rows_, cols_;
  Eigen::Index rows() const { return rows_; }
  Eigen::Index cols() const { return cols_; }
  double coeff(Eigen::Index, Eigen::Index) const { return 0.0; }
};

TEST(WriteImage, HugeEmptyImagesAreJustHeadersAtOnce) {
  // Two billion empty rows must not be walked one by one, and a row buffer of
  // six gigabytes must not be taken when there is no row to fill.
  constexpr Eigen::Index kLargest = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* name;
    HugeShape shape;
    std::size_t field;  // header offset that holds the large dimension
  } cases[] = {{"tall", {kLargest, 0}, 22}, {"wide", {0, kLargest}, 18}};
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases write the same name, so the second also replaces the first file.
    tint::writeImage(dir.file("empty.bmp"), c.shape, c.shape, c.shape);
    const std::string file = readFile(dir.file("empty.bmp"));
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(getU32(file, c.field), static_cast<std::uint32_t>(kLargest));
  }
}

TEST(WriteImage, RefusesShapesBeyondSigned32BitsBeforeOpening) {
  ScratchDir dir;
  // Widened to Eigen::Index before the 1 is added; in 32 bits the sum 2147483648 would overflow.
  const Eigen::Index tooMany = Eigen::Index{std::numeric_limits<std::int32_t>::max()} + 1;
  const HugeShape wide{1, tooMany}, tall{tooMany, 1};
  EXPECT_EQ(refusalOf([&] { tint::writeImage(dir.file("wide.bmp"), wide, wide, wide); }),
            tint::Refusal::UnstorableShape);
  EXPECT_EQ(refusalOf([&] { tint::writeImage(dir.file("tall.bmp"), tall, tall, tall); }),
            tint::Refusal::UnstorableShape);
  EXPECT_FALSE(fs::exists(dir.file("wide.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("tall.bmp")));
}

}  // namespace
