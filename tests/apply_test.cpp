// correctImage: a whole image file corrected a block of rows at a time.
#include "apply/apply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "environment.h"
#include "fixtures.h"
#include "image/sample.h"
#include "model/correction.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::CoefficientTable;

// The model written out term by term from its definition, then converted to
// a byte as the writer converts samples: the yardstick for the correction.
std::uint8_t referenceByte(const CoefficientTable& c, std::size_t ch, int red, int green, int blue) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  const double s = c[0 + ch] * r + c[3 + ch] * r * r + c[6 + ch] * r * r * r + c[9 + ch] * g + c[12 + ch] * g * g +
                   c[15 + ch] * g * g * g + c[18 + ch] * b + c[21 + ch] * b * b + c[24 + ch] * b * b * b + c[27 + ch];
  return tint::sampleToByte(s * 255.0);
}

// Every 24-bit colour once: 4096 × 4096 pixels, red and green running along
// a row, blue down the picture. Returns the file and writes it to path.
std::string everyColourFile(const std::string& path) {
  constexpr int kSide = 4096;
  std::string file = bmpHeaders(kSide, kSide, 24);
  file.resize(54 + std::size_t{3} * kSide * kSide);
  putU32(file, 2, static_cast<std::uint32_t>(file.size()));  // as the writer fills them
  putU32(file, 34, static_cast<std::uint32_t>(file.size() - 54));
  char* p = file.data() + 54;
  for (int k = 0; k < kSide; ++k) {  // bottom line first
    const int y = kSide - 1 - k;
    for (int x = 0; x < kSide; ++x, p += 3) {
      const int colour = y * kSide + x;
      p[0] = static_cast<char>(colour >> 16);         // blue
      p[1] = static_cast<char>((colour >> 8) & 255);  // green
      p[2] = static_cast<char>(colour & 255);         // red
    }
  }
  writeFile(path, file);
  return file;
}

TEST(CorrectImage, EveryColourUnderEveryCornerTableMatchesTheTermByTermModel) {
  ScratchDir dir;
  const std::string in = dir.file("all.bmp");
  const std::string file = everyColourFile(in);
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    tint::correctImage(in, dir.file("out.bmp"), table);
    const std::string out = readFile(dir.file("out.bmp"));
    ASSERT_EQ(out.size(), file.size());
    EXPECT_EQ(out.substr(0, 54), file.substr(0, 54));
    int mismatches = 0;
    for (std::size_t at = 54; at < file.size(); at += 3) {
      const int b = static_cast<std::uint8_t>(file[at]), g = static_cast<std::uint8_t>(file[at + 1]),
                r = static_cast<std::uint8_t>(file[at + 2]);
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const auto got = static_cast<std::uint8_t>(out[at + 2 - ch]);
        if (got != referenceByte(table, ch, r, g, b) && ++mismatches <= 3) {
          ADD_FAILURE() << "colour " << r << "," << g << "," << b << " channel " << ch << ": " << int(got);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(CorrectImage, EveryLayoutOfTheInputGivesTheSameFile) {
  // Wide enough for several blocks of rows, with and without row padding.
  CoefficientTable table = cornerTables()[0].second;
  for (const int width : {1500, 1501}) {
    SCOPED_TRACE(width);
    ScratchDir dir;
    const int height = 2000;
    const std::vector<Rgb> pixels = asymmetricPixels(width, height);
    std::string want;
    for (const auto& [bits, topDown] : {std::pair{24, false}, {24, true}, {32, false}, {32, true}}) {
      BmpOptions o;
      o.bits = static_cast<std::uint16_t>(bits);
      o.topDown = topDown;
      writeFile(dir.file("in.bmp"), makeBmp(width, height, pixels, o));
      tint::correctImage(dir.file("in.bmp"), dir.file("out.bmp"), table);
      const std::string got = readFile(dir.file("out.bmp"));
      if (want.empty()) {
        want = got;
        // The first, checked pixel by pixel; the others must equal it.
        for (int y = 0; y < height; y += 97) {
          for (int x = 0; x < width; x += 89) {
            const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
            const std::size_t at = 54 + static_cast<std::size_t>((height - 1 - y) * ((3 * width + 3) & ~3) + 3 * x);
            for (std::size_t ch = 0; ch < 3; ++ch) {
              ASSERT_EQ(static_cast<std::uint8_t>(got[at + 2 - ch]), referenceByte(table, ch, p.r, p.g, p.b));
            }
          }
        }
      }
      EXPECT_EQ(got, want) << bits << " bits, " << (topDown ? "top-down" : "bottom-up");
    }
  }
}

TEST(CorrectImage, RowsWiderThanABlockAreCorrectedWhole) {
  // Each row is more than a block's worth of bytes: a block holds one row,
  // and a lone row is shared out over the cores.
  const CoefficientTable table = cornerTables()[0].second;
  const int width = 400000;
  for (const int height : {1, 3}) {
    SCOPED_TRACE(height);
    ScratchDir dir;
    const std::vector<Rgb> pixels = asymmetricPixels(width, height);
    writeFile(dir.file("in.bmp"), makeBmp(width, height, pixels));
    tint::correctImage(dir.file("in.bmp"), dir.file("out.bmp"), table);
    const std::string got = readFile(dir.file("out.bmp"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(54 + 3 * width * height));
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
        const std::size_t at = 54 + static_cast<std::size_t>(((height - 1 - y) * width + x) * 3);
        for (std::size_t ch = 0; ch < 3; ++ch) {
          mismatches += static_cast<std::uint8_t>(got[at + 2 - ch]) != referenceByte(table, ch, p.r, p.g, p.b);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(CorrectImage, InPlaceEvenWhereTheInputItselfIsWrittenInto) {
  const CoefficientTable table = cornerTables()[0].second;
  ScratchDir dir;
  writeFile(dir.file("in.bmp"), makeBmp(700, 900, asymmetricPixels(700, 900)));
  tint::correctImage(dir.file("in.bmp"), dir.file("separate.bmp"), table);
  const std::string want = readFile(dir.file("separate.bmp"));

  // Replaced by a new file...
  writeFile(dir.file("a.bmp"), makeBmp(700, 900, asymmetricPixels(700, 900)));
  tint::correctImage(dir.file("a.bmp"), dir.file("a.bmp"), table);
  EXPECT_EQ(readFile(dir.file("a.bmp")), want);
  // ...or, for a file of two names, written into the input itself.
  writeFile(dir.file("b.bmp"), makeBmp(700, 900, asymmetricPixels(700, 900)));
  fs::create_hard_link(dir.path() / "b.bmp", dir.path() / "b2.bmp");
  tint::correctImage(dir.file("b.bmp"), dir.file("b2.bmp"), table);
  EXPECT_EQ(readFile(dir.file("b.bmp")), want);
}

TEST(CorrectImage, EmptyImagesGiveBareHeaders) {
  ScratchDir dir;
  for (const auto& [width, height] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
    writeFile(dir.file("in.bmp"), bmpHeaders(width, height, 24));
    tint::correctImage(dir.file("in.bmp"), dir.file("out.bmp"), cornerTables()[0].second);
    const std::string out = readFile(dir.file("out.bmp"));
    ASSERT_EQ(out.size(), 54u);
    EXPECT_EQ(getU32(out, 18), static_cast<std::uint32_t>(width));
    EXPECT_EQ(getU32(out, 22), static_cast<std::uint32_t>(height));
    // Written into the input itself (a file of two names): read whole first, which is nothing.
    fs::remove(dir.file("in2.bmp"));
    fs::create_hard_link(dir.path() / "in.bmp", dir.path() / "in2.bmp");
    tint::correctImage(dir.file("in.bmp"), dir.file("in2.bmp"), cornerTables()[0].second);
    EXPECT_EQ(readFile(dir.file("in.bmp")), out);
  }
}

// An output written into the input itself has the input read whole first,
// within the memory limit: beyond it, a refusal before the memory is
// taken. (On Linux only a stream can be both: a FIFO read and written.)
TEST(CorrectImage, AnInputReadWholeForItsOutputIsHeldToTheMemoryLimit) {
  ScratchDir dir;
  const std::string picture = makeBmp(70, 40, asymmetricPixels(70, 40));
  const ScopedMemoryLimit limit(70 * 40 * 3 - 1);
#ifdef _WIN32
  const std::string name = dir.file("in.bmp");
  writeFile(name, picture);
#else
  const std::string name = dir.file("fifo");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  std::thread feeder([&] { writeFile(name, picture); });
#endif
  try {
    tint::correctImage(name, name, cornerTables()[0].second);
    ADD_FAILURE() << "not refused";
  } catch (const tint::Refused& refused) {
    EXPECT_EQ(refused.reason(), tint::Refusal::MemoryLimit);
    EXPECT_STREQ(refused.what(),
                 "an image of 70 \xC3\x97 40 written into the file it is read from needs 8.2 KiB to be held whole, "
                 "more than the limit of 8.2 KiB (TINT_MEMORY_LIMIT)");
  }
#ifdef _WIN32
  EXPECT_EQ(readFile(name), picture);
#else
  feeder.join();
#endif
}

}  // namespace
