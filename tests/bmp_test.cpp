#include "image/bmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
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

Image read(const std::string& path) {
  Image im;
  tint::readBmp(path, im.r, im.g, im.b);
  return im;
}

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

TEST(ReadBmp, RefusesDamagedAndUnsupportedFilesWithoutResizing) {
  ScratchDir dir;
  for (const BadFile& bad : badBmpFiles()) {
    SCOPED_TRACE(bad.name);
    const std::string path = dir.file(std::string(bad.name) + ".bmp");
    writeFile(path, bad.bytes);
    Image im{Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0)};
    EXPECT_EQ(refusalOf([&] { tint::readBmp(path, im.r, im.g, im.b); }), bad.reason);
    // Refused before any plane was resized: a hostile size takes no memory.
    EXPECT_EQ(im.r.rows(), 2);
    EXPECT_EQ(im.b.cols(), 3);
  }
}

TEST(ReadBmp, RefusesNamesThatAreNotReadableFiles) {
  ScratchDir dir;
  const std::pair<std::string, tint::Refusal> names[] = {{dir.file("missing.bmp"), tint::Refusal::CannotOpen},
                                                         {"", tint::Refusal::CannotOpen},
                                                         {dir.path().string(), tint::Refusal::IsDirectory},
                                                         {dir.file("no/such/dir.bmp"), tint::Refusal::CannotOpen}};
  for (const auto& [fileName, reason] : names) {
    SCOPED_TRACE(fileName);
    const std::string& name = fileName;  // a lambda takes no structured binding before C++20
    Image im{Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0), Plane::Constant(2, 3, 7.0)};
    EXPECT_EQ(refusalOf([&] { tint::readBmp(name, im.r, im.g, im.b); }), reason);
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
      const tint::Refusal reason = refusalOf([&] { tint::readBmp(path, im.r, im.g, im.b); });
      EXPECT_TRUE(reason == tint::Refusal::TruncatedHeader || reason == tint::Refusal::PixelsOutsideFile)
          << bits << " bits, " << n << " bytes: " << reason;
    }
    writeFile(path, whole);
    Image im;
    EXPECT_NO_THROW(tint::readBmp(path, im.r, im.g, im.b));
  }
}

TEST(ReadBmp, DamagedHeaderBytesNeverBreakTheReader) {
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
          tint::readBmp(path, im.r, im.g, im.b);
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

// ---- byte planes -----------------------------------------------------------------

// Reading into byte planes gives the same samples as reading into double
// planes, and refuses exactly the same files, leaving the planes as they were.
TEST(ReadBmpIntoBytes, HoldsTheSameSamplesAndRefusesTheSameFiles) {
  ScratchDir dir;
  const std::string path = dir.file("a.bmp");
  std::vector<std::pair<std::string, std::string>> files;
  for (const BmpLayout& l : bmpLayouts()) files.emplace_back(l.name, l.file());
  for (const BadFile& bad : badBmpFiles()) files.emplace_back(bad.name, bad.bytes);
  for (std::size_t at : {2u, 10u, 18u, 22u, 28u}) {  // size, offset, width, height, bit count
    std::string flipped = bmpLayouts()[5].file();
    flipped[at] = static_cast<char>(flipped[at] ^ 0x80);
    files.emplace_back("flip " + std::to_string(at), flipped);
  }
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    writeFile(path, bytes);
    Image want;
    bool readable = true;
    tint::Refusal wantReason{};
    try {
      tint::readBmp(path, want.r, want.g, want.b);
    } catch (const tint::Refused& refused) {
      readable = false;
      wantReason = refused.reason();
    }
    tint::BytePlane r = tint::BytePlane::Constant(2, 3, 7), g = r, b = r;
    if (!readable) {
      EXPECT_EQ(refusalOf([&] { tint::readBmp(path, r, g, b); }), wantReason);
      EXPECT_EQ(r, tint::BytePlane::Constant(2, 3, 7));
      EXPECT_EQ(b.rows(), 2);
      continue;
    }
    ASSERT_NO_THROW(tint::readBmp(path, r, g, b));
    EXPECT_EQ(r.cast<double>(), want.r);
    EXPECT_EQ(g.cast<double>(), want.g);
    EXPECT_EQ(b.cast<double>(), want.b);
  }
}

// ---- writing -------------------------------------------------------------------

TEST(SampleToByte, RoundsHalvesAwayFromZeroAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int want;
  } cases[] = {{-0.5, 0},
               {0.0, 0},
               {0.49, 0},
               {0.5, 1},
               {2.5, 3},
               {127.5, 128},
               {254.49, 254},
               {254.5, 255},
               {255.0, 255},
               {300.0, 255},
               {1e12, 255},
               {nan, 0},
               {inf, 255},
               {-inf, 0},
               {-1e300, 0},
               {-0.0, 0},
               {0.49999999999999994, 0}};
  for (const auto& c : cases) EXPECT_EQ(tint::sampleToByte(c.v), c.want) << c.v;
}

// Rounding to nearest with halves away from zero, as the C standard defines
// round(); MinGW-w64's round() adds a half and floors, which takes
// 0.49999999999999994 to 1, so the reference here is computed exactly.
double roundHalfAway(double v) {
  const double whole = std::trunc(v);
  return std::fabs(v - whole) >= 0.5 ? whole + std::copysign(1.0, v) : whole;
}

TEST(SampleToByte, AgreesWithRoundThenClampNearEveryHalf) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = -3; k <= 259; ++k) {
    double v = k + 0.5;
    for (int step = 0; step < 3; ++step) v = std::nextafter(v, -inf);
    for (int step = 0; step < 7; ++step, v = std::nextafter(v, inf)) {
      const double rounded = roundHalfAway(v);
      const int want = rounded >= 255.0 ? 255 : (rounded > 0.0 ? static_cast<int>(rounded) : 0);
      ASSERT_EQ(tint::sampleToByte(v), want) << v;
    }
  }
}

// Samples are converted many at a time: every sample must come out as
// sampleToByte makes it, at every position of a run and in the tail,
// whatever the value.
TEST(SamplesToBytes, GivesSampleToByteOfEverySample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {nan,
                                -nan,
                                inf,
                                -inf,
                                -0.0,
                                0.0,
                                -0.5,
                                0.5,
                                1e300,
                                -1e300,
                                255.0,
                                255.5,
                                256.0,
                                2147483648.0,
                                -2147483649.0,
                                0.49999999999999994,
                                254.49999999999997,
                                std::numeric_limits<double>::denorm_min()};
  for (int k = -3; k <= 259; ++k) {  // each half and its neighbours
    const double half = k + 0.5;
    values.insert(values.end(), {std::nextafter(half, -inf), half, std::nextafter(half, inf), double(k)});
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> anywhere(-300.0, 600.0);
  while (values.size() % 3 != 0 || values.size() < 3000) values.push_back(anywhere(random));

  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                  std::size_t{33}, values.size()}) {
    for (std::size_t shift = 0; shift < 16; shift += 5) {  // each value at several positions of a run
      std::vector<double> samples(count);
      for (std::size_t i = 0; i < count; ++i) samples[i] = values[(i + shift) % values.size()];
      std::vector<std::uint8_t> out(count + 1, 0xAB);
      tint::samplesToBytes(samples.data(), out.data(), count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], tint::sampleToByte(samples[i])) << samples[i];
      EXPECT_EQ(out.back(), 0xAB) << "wrote past the end, count " << count;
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
  EXPECT_EQ(refusalOf([&] { tint::writeBmp(dir.file("no/such/dir.bmp"), im.r, im.g, im.b); }),
            tint::Refusal::CannotCreate);
  EXPECT_FALSE(fs::exists(dir.file("no")));
  EXPECT_EQ(refusalOf([&] { tint::writeBmp(dir.path().string(), im.r, im.g, im.b); }), tint::Refusal::CannotCreate);
  EXPECT_EQ(refusalOf([&] { tint::writeBmp("", im.r, im.g, im.b); }), tint::Refusal::CannotCreate);
}

TEST(WriteBmp, AFullDiskIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Image im = imageOf(5, 3, asymmetricPixels(5, 3));
  EXPECT_EQ(refusalOf([&] { tint::writeBmp("/dev/full", im.r, im.g, im.b); }), tint::Refusal::WriteFailed);
}

// A matrix-like object of any size that holds no storage, for shapes the
// header cannot describe.
struct HugeShape {
  Eigen::Index rows_, cols_;
  Eigen::Index rows() const { return rows_; }
  Eigen::Index cols() const { return cols_; }
  double coeff(Eigen::Index, Eigen::Index) const { return 0.0; }
};

TEST(WriteBmp, HugeEmptyImagesAreJustHeadersAtOnce) {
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
    tint::writeBmp(dir.file("empty.bmp"), c.shape, c.shape, c.shape);
    const std::string file = readFile(dir.file("empty.bmp"));
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(getU32(file, c.field), static_cast<std::uint32_t>(kLargest));
  }
}

TEST(WriteBmp, RefusesShapesBeyondSigned32BitsBeforeOpening) {
  ScratchDir dir;
  const Eigen::Index tooMany = Eigen::Index{std::numeric_limits<std::int32_t>::max()} + 1;
  const HugeShape wide{1, tooMany}, tall{tooMany, 1};
  EXPECT_EQ(refusalOf([&] { tint::writeBmp(dir.file("wide.bmp"), wide, wide, wide); }), tint::Refusal::ShapeTooLarge);
  EXPECT_EQ(refusalOf([&] { tint::writeBmp(dir.file("tall.bmp"), tall, tall, tall); }), tint::Refusal::ShapeTooLarge);
  EXPECT_FALSE(fs::exists(dir.file("wide.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("tall.bmp")));
}

}  // namespace

// ---- the streaming reader and writer ----------------------------------------

TEST(BmpReader, AFileThatShrinksAfterItsChecksIsRefusedWhenARowIsMissing) {
  // Rows with pad bytes, and rows without, which are read straight into place.
  for (const int width : {5, 4}) {
    SCOPED_TRACE(width);
    ScratchDir dir;
    writeFile(dir.file("a.bmp"), makeBmp(width, 3, asymmetricPixels(width, 3)));
    tint::BmpReader reader(dir.file("a.bmp"));
    fs::resize_file(dir.file("a.bmp"),
                    static_cast<std::uintmax_t>(54 + ((3 * width + 3) & ~3)));  // one row of three left
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(3 * width * 3));
    EXPECT_EQ(refusalOf([&] { reader.readRows(rows.data(), 3); }), tint::Refusal::TruncatedPixels);
  }
}

TEST(BmpWriter, AnImageWithRowsMissingOrTooManyIsNeverWritten) {
  ScratchDir dir;
  writeFile(dir.file("out.bmp"), "old");
  const std::vector<std::uint8_t> row(3 * 5, 7);
  {
    tint::BmpWriter writer(dir.file("out.bmp"), 5, 3);
    writer.writeRows(row.data(), 1);
    EXPECT_EQ(refusalOf([&] { writer.finish(); }), tint::Refusal::WriteFailed);
  }
  {
    tint::BmpWriter writer(dir.file("out.bmp"), 5, 1);
    writer.writeRows(row.data(), 1);
    EXPECT_EQ(refusalOf([&] { writer.writeRows(row.data(), 1); }), tint::Refusal::ShapeMismatch);
  }
  EXPECT_EQ(readFile(dir.file("out.bmp")), "old");
}
