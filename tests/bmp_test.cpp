#include "imageio/bmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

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

Image read(const std::string& path) {
  Image im;
  tint::readBmp(path, im.r, im.g, im.b);
  return im;
}

// ---- reading well-formed files -------------------------------------------

struct Layout {
  const char* name;
  int width;
  std::uint16_t bits;
  bool topDown;
  std::size_t gap;
};

class ReadLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ReadLayout, GivesTopLineFirstWhateverTheFileOrderPadAndFiller) {
  const Layout l = GetParam();
  const int height = 3;
  const std::vector<Rgb> pixels = asymmetricPixels(l.width, height);
  BmpOptions o;
  o.bits = l.bits;
  o.topDown = l.topDown;
  o.gap = std::string(l.gap, '\x7F');
  ScratchDir dir;
  writeFile(dir.file("a.bmp"), makeBmp(l.width, height, pixels, o));
  expectPlanesHold(read(dir.file("a.bmp")), l.width, height, pixels);

  o.filler = 0x00;  // pad bytes and the fourth byte are never looked at
  writeFile(dir.file("b.bmp"), makeBmp(l.width, height, pixels, o));
  expectPlanesHold(read(dir.file("b.bmp")), l.width, height, pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadLayout,
    ::testing::Values(Layout{"w5_bottom_up", 5, 24, false, 0}, Layout{"w5_top_down", 5, 24, true, 0},
                      Layout{"w4_no_pad", 4, 24, false, 0}, Layout{"w1_three_pad", 1, 24, false, 0},
                      Layout{"w2_two_pad", 2, 24, true, 0}, Layout{"bits32", 5, 32, false, 0},
                      Layout{"bits32_top_down", 3, 32, true, 0},
                      Layout{"palette_gap", 5, 24, false, 1024}, Layout{"v5_header_gap", 3, 32, false, 84}),
    [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

TEST(ReadBmp, PixelOffsetBelowTheHeadersReadsHeaderBytesAsPixels) {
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

TEST(ReadBmp, ZeroHeightOrWidthGivesEmptyPlanes) {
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

TEST(ReadBmp, PlanesTakeTheNewShapeWhateverTheyHeld) {
  ScratchDir dir;
  const std::vector<Rgb> pixels = asymmetricPixels(3, 2);
  writeFile(dir.file("a.bmp"), makeBmp(3, 2, pixels));
  Image im{Plane::Constant(40, 50, 9.0), Plane::Constant(2, 3, 9.0), Plane::Constant(3, 2, 9.0)};
  tint::readBmp(dir.file("a.bmp"), im.r, im.g, im.b);
  expectPlanesHold(im, 3, 2, pixels);
}

// ---- refusing bad files ------------------------------------------------------

std::string validFile() { return makeBmp(5, 3, asymmetricPixels(5, 3)); }

struct BadFile {
  const char* name;
  std::string bytes;
};

std::vector<BadFile> badFiles() {
  std::string wrongMagic = validFile();
  wrongMagic[0] = 'M';
  wrongMagic[1] = 'B';
  std::string bits8 = bmpHeaders(2, 2, 8, 54 + 1024) + std::string(1024 + 8, '\0');
  std::string bits16 = bmpHeaders(2, 2, 16) + std::string(8, '\0');
  std::string bits1 = bmpHeaders(8, 1, 1, 62) + std::string(12, '\0');
  std::string bits0 = bmpHeaders(2, 2, 0) + std::string(16, '\0');
  std::string oneByteShort = validFile();
  oneByteShort.pop_back();
  std::string offsetPastEnd = bmpHeaders(1, 1, 24, 1000) + std::string(4, '\0');
  std::string offsetTooLate = validFile();
  putU32(offsetTooLate, 10, 55);  // the rows are one byte longer than what follows
  std::string huge = bmpHeaders(60000, 60000, 24) + std::string(4, '\0');
  std::string hugeTopDown = bmpHeaders(60000, -60000, 32) + std::string(4, '\0');
  std::string widest = bmpHeaders(std::numeric_limits<std::int32_t>::max(), 1, 32) + std::string(4, '\0');
  std::string negativeWidth = bmpHeaders(-5, 3, 24) + std::string(64, '\0');
  std::string negativeWidthNoRows = bmpHeaders(-5, 0, 24);
  std::string lowestHeight = bmpHeaders(1, std::numeric_limits<std::int32_t>::min(), 24) + std::string(64, '\0');
  return {
      {"empty", ""},
      {"signature_only", "BM"},
      {"file_header_only", validFile().substr(0, 14)},
      {"headers_cut", validFile().substr(0, 53)},
      {"wrong_magic", wrongMagic},
      {"text", "this is not a picture\nat all\n" + std::string(64, 'x')},
      {"bits8_palette", bits8},
      {"bits16", bits16},
      {"bits1", bits1},
      {"bits0", bits0},
      {"rows_one_byte_short", oneByteShort},
      {"offset_past_end", offsetPastEnd},
      {"offset_leaves_rows_short", offsetTooLate},
      {"huge_dimensions", huge},
      {"huge_top_down", hugeTopDown},
      {"widest_row", widest},
      {"negative_width", negativeWidth},
      {"negative_width_no_rows", negativeWidthNoRows},
      {"lowest_height", lowestHeight},
  };
}

TEST(ReadBmp, RefusesDamagedAndUnsupportedFilesWithoutResizing) {
  ScratchDir dir;
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.name);
    const std::string path = dir.file(std::string(bad.name) + ".bmp");
    writeFile(path, bad.bytes);
    Image im{Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0)};
    EXPECT_ANY_THROW(tint::readBmp(path, im.r, im.g, im.b));
    // Refused before any plane was resized: a hostile size takes no memory.
    EXPECT_EQ(im.r.rows(), 2);
    EXPECT_EQ(im.b.cols(), 3);
  }
}

TEST(ReadBmp, RefusesNamesThatAreNotReadableFiles) {
  ScratchDir dir;
  const std::vector<std::string> names = {dir.file("missing.bmp"), "", dir.path().string(),
                                          dir.file("no/such/dir.bmp")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Image im{Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0)};
    EXPECT_ANY_THROW(tint::readBmp(name, im.r, im.g, im.b));
    EXPECT_EQ(im.r, Plane::Constant(2, 3, 7.0));
  }
}

TEST(ReadBmp, EveryProperPrefixOfAValidFileIsRefused) {
  ScratchDir dir;
  const std::string path = dir.file("cut.bmp");
  for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
    BmpOptions o;
    o.bits = bits;
    const std::string whole = makeBmp(5, 3, asymmetricPixels(5, 3), o);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      writeFile(path, whole.substr(0, n));
      Image im;
      EXPECT_ANY_THROW(tint::readBmp(path, im.r, im.g, im.b)) << bits << " bits, " << n << " bytes";
    }
    writeFile(path, whole);
    Image im;
    EXPECT_NO_THROW(tint::readBmp(path, im.r, im.g, im.b));
  }
}

// ---- writing -------------------------------------------------------------------

TEST(SampleToByte, RoundsHalvesAwayFromZeroAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int want;
  } cases[] = {{-0.5, 0}, {0.0, 0},      {0.49, 0},     {0.5, 1},   {2.5, 3},    {127.5, 128},
               {254.49, 254}, {254.5, 255}, {255.0, 255}, {300.0, 255}, {1e12, 255}, {nan, 0},
               {inf, 255}, {-inf, 0},    {-1e300, 0},   {-0.0, 0},  {0.49999999999999994, 0}};
  for (const auto& c : cases) EXPECT_EQ(tint::sampleToByte(c.v), c.want) << c.v;
}

TEST(SampleToByte, AgreesWithRoundThenClampNearEveryHalf) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = -3; k <= 259; ++k) {
    double v = k + 0.5;
    for (int step = 0; step < 3; ++step) v = std::nextafter(v, -inf);
    for (int step = 0; step < 7; ++step, v = std::nextafter(v, inf)) {
      const double rounded = std::round(v);
      const int want = rounded >= 255.0 ? 255 : (rounded > 0.0 ? static_cast<int>(rounded) : 0);
      ASSERT_EQ(tint::sampleToByte(v), want) << v;
    }
  }
}

TEST(WriteBmp, WritesExactHeadersBottomLineFirstAndZeroPad) {
  ScratchDir dir;
  const std::vector<Rgb> pixels = asymmetricPixels(5, 3);
  const Image im = imageOf(5, 3, pixels);
  tint::writeBmp(dir.file("out.bmp"), im.r, im.g, im.b);
  const std::string file = readFile(dir.file("out.bmp"));

  BmpOptions o;
  o.filler = 0;
  std::string want = makeBmp(5, 3, pixels, o);
  putU32(want, 34, 16 * 3);  // biSizeImage, which the hand-made file leaves 0
  EXPECT_EQ(file.size(), 54u + 16 * 3);
  EXPECT_EQ(file, want);
  EXPECT_EQ(getU32(file, 2), 54u + 48);
  EXPECT_EQ(file.substr(26, 4), std::string("\x01\x00\x18\x00", 4));
}

TEST(WriteBmp, ConvertsSamplesAndReadsBackInTheSameRows) {
  Image im{Plane(2, 3), Plane(2, 3), Plane(2, 3)};
  im.r << -0.5, 0.49, 0.5, 127.5, 254.49, 254.5;
  im.g << 255.0, 300.0, 1e12, std::numeric_limits<double>::quiet_NaN(), 2.5, -7.0;
  im.b << 1.0, 2.0, 3.0, 4.0, 5.0, 6.0;
  ScratchDir dir;
  tint::writeBmp(dir.file("out.bmp"), im.r, im.g, im.b);
  const Image back = read(dir.file("out.bmp"));
  Plane r(2, 3), g(2, 3);
  r << 0, 0, 1, 128, 254, 255;
  g << 255, 255, 255, 0, 3, 0;
  EXPECT_EQ(back.r, r);
  EXPECT_EQ(back.g, g);
  EXPECT_EQ(back.b, im.b);
}

TEST(WriteBmp, ColumnMajorMatricesGiveTheSameFile) {
  const Image im = imageOf(5, 3, asymmetricPixels(5, 3));
  const Eigen::MatrixXd r = im.r, g = im.g, b = im.b;
  ScratchDir dir;
  tint::writeBmp(dir.file("plane.bmp"), im.r, im.g, im.b);
  tint::writeBmp(dir.file("matrix.bmp"), r, g, b);
  EXPECT_EQ(readFile(dir.file("plane.bmp")), readFile(dir.file("matrix.bmp")));
}

TEST(WriteBmp, EmptyImagesGiveBareHeaders) {
  ScratchDir dir;
  const Plane noRows(0, 6), noColumns(4, 0);
  tint::writeBmp(dir.file("rows.bmp"), noRows, noRows, noRows);
  tint::writeBmp(dir.file("cols.bmp"), noColumns, noColumns, noColumns);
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

TEST(WriteBmp, ReplacesALongerFileEntirely) {
  ScratchDir dir;
  writeFile(dir.file("out.bmp"), std::string(5000, 'z'));
  const Image im = imageOf(1, 1, {{1, 2, 3}});
  tint::writeBmp(dir.file("out.bmp"), im.r, im.g, im.b);
  EXPECT_EQ(readFile(dir.file("out.bmp")).size(), 58u);
}

TEST(WriteBmp, FailuresThrowAndCreateNothing) {
  ScratchDir dir;
  const Image im = imageOf(1, 1, {{1, 2, 3}});
  EXPECT_ANY_THROW(tint::writeBmp(dir.file("no/such/dir.bmp"), im.r, im.g, im.b));
  EXPECT_FALSE(fs::exists(dir.file("no")));
  EXPECT_ANY_THROW(tint::writeBmp(dir.path().string(), im.r, im.g, im.b));
  EXPECT_ANY_THROW(tint::writeBmp("", im.r, im.g, im.b));
}

TEST(WriteBmp, AFullDiskIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Image im = imageOf(5, 3, asymmetricPixels(5, 3));
  EXPECT_ANY_THROW(tint::writeBmp("/dev/full", im.r, im.g, im.b));
}

// A matrix-like object of any size that holds no storage, for shapes the
// header cannot describe.
struct HugeShape {
  Eigen::Index rows_, cols_;
  Eigen::Index rows() const { return rows_; }
  Eigen::Index cols() const { return cols_; }
  double coeff(Eigen::Index, Eigen::Index) const { return 0.0; }
};

TEST(WriteBmp, RefusesShapesBeyondSigned32BitsBeforeOpening) {
  ScratchDir dir;
  const Eigen::Index tooMany = Eigen::Index{std::numeric_limits<std::int32_t>::max()} + 1;
  const HugeShape wide{1, tooMany}, tall{tooMany, 1};
  EXPECT_ANY_THROW(tint::writeBmp(dir.file("wide.bmp"), wide, wide, wide));
  EXPECT_ANY_THROW(tint::writeBmp(dir.file("tall.bmp"), tall, tall, tall));
  EXPECT_FALSE(fs::exists(dir.file("wide.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("tall.bmp")));
}

}  // namespace
