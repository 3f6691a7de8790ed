// The programs on PNG, TIFF, JPEG and WebP files as a user runs them: the same
// parameter file as from BMP, damaged files refused with the read-failure
// line and the output left as it was, outputs into pipes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "encoders.h"
#include "frame/frame.h"
#include "image/load.h"
#include "image/reader.h"
#include "model/params.h"
#include "pictures.h"
#include "support.h"

namespace {

using namespace testing_support;

std::vector<Rgb> rgbOf(const Samples& s) {
  std::vector<Rgb> pixels;
  for (std::size_t i = 0; i < s.values.size(); i += 3) {
    pixels.push_back({static_cast<std::uint8_t>(s.values[i]), static_cast<std::uint8_t>(s.values[i + 1]),
                      static_cast<std::uint8_t>(s.values[i + 2])});
  }
  return pixels;
}

TEST(TintfitFormats, APngAndATiffPairGiveTheBmpPairsParameterFile) {
  ScratchDir dir;
  const Samples ref = asymmetricSamples(30, 20, 3, 8);
  Samples obj = ref;
  for (std::size_t i = 0; i < obj.values.size(); ++i)
    obj.values[i] = static_cast<std::uint16_t>((ref.values[i] * 3 + i) % 256);
  writeFile(dir.file("ref.bmp"), makeBmp(30, 20, rgbOf(ref)));
  writeFile(dir.file("obj.bmp"), makeBmp(30, 20, rgbOf(obj)));
  writePngFile(dir.file("ref.png"), ref);
  TiffOptions lzw;
  lzw.compression = COMPRESSION_LZW;
  writeTiffFile(dir.file("obj.tif"), obj, lzw);
  expectSuccess(runProgram(TINTFIT_PATH, {"ref.bmp", "obj.bmp", "bmp.csv"}, dir.path()));
  expectSuccess(runProgram(TINTFIT_PATH, {"ref.png", "obj.tif", "mixed.csv"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("mixed.csv")), readFile(dir.file("bmp.csv")));
}

TEST(TintplotFormats, TheChartIsWrittenInTheFormatOfItsNameWithTheBmpChartsPixels) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  expectSuccess(runProgram(TINTPLOT_PATH, {"params.csv", "curve.bmp"}, dir.path()));
  const tint::AnyImage want = tint::readImage(dir.file("curve.bmp"));
  for (const char* name : {"curve.png", "curve.TIF"}) {
    SCOPED_TRACE(name);
    expectSuccess(runProgram(TINTPLOT_PATH, {"params.csv", name}, dir.path()));
    const std::unique_ptr<tint::ImageReader> reader = tint::openImage(dir.file(name));
    EXPECT_EQ(reader->format().name, std::string(name) == "curve.png" ? "PNG" : "TIFF");
    const tint::AnyImage got = tint::readImage(dir.file(name));
    const auto& g = std::get<tint::ByteImage>(got);
    const auto& w = std::get<tint::ByteImage>(want);
    EXPECT_EQ(g.red, w.red);
    EXPECT_EQ(g.green, w.green);
    EXPECT_EQ(g.blue, w.blue);
  }
}

TEST(TintapplyFormats, DamagedFilesOfEachFormatAreReadFailuresAndTheOutputIsUntouched) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const Samples s = asymmetricSamples(20, 12, 3, 8);
  writePngFile(dir.file("good.png"), s);
  writeTiffFile(dir.file("good.tif"), s);
  writeJpegFile(dir.file("good.jpg"), s);
  writeWebpFile(dir.file("good.webp"), s);
  for (const char* name : {"good.png", "good.tif", "good.jpg", "good.webp"}) {
    SCOPED_TRACE(name);
    const std::string whole = readFile(dir.file(name));
    // Cut short, and damaged where each format notices: a PNG's chunk no
    // longer matching its CRC, a marker inside a JPEG's coded data, a
    // TIFF's directory said to lie far beyond its end, a WebP frame without
    // its start code.
    std::string garbled = whole;
    if (std::string(name) == "good.png") garbled[whole.size() / 2] ^= 0x40;
    if (std::string(name) == "good.jpg") garbled.replace(whole.size() - 40, 4, std::string("\xFF\xC4\x00\x02", 4));
    if (std::string(name) == "good.tif") garbled.replace(4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    if (std::string(name) == "good.webp") garbled.replace(23, 3, std::string(3, '\0'));  // the VP8 start code
    for (const std::string& damaged : {whole.substr(0, whole.size() * 2 / 3), garbled}) {
      writeFile(dir.file("bad"), damaged);
      for (const char* out : {"out.png", "out.tif", "out.jpg", "out.webp", "out.bmp"}) {
        writeFile(dir.file(out), "old");
        expectFailure(runProgram(TINTAPPLY_PATH, {"bad", out, "params.csv"}, dir.path()),
                      tint::failureText("bad", tint::Access::Read));
        EXPECT_EQ(readFile(dir.file(out)), "old");
      }
      expectFailure(runProgram(TINTFIT_PATH, {"good.png", "bad", "p.csv"}, dir.path()),
                    tint::failureText("bad", tint::Access::Read));
      EXPECT_FALSE(fs::exists(dir.file("p.csv")));
    }
  }
}

#ifndef _WIN32
// Written into a pipe, a file that cannot be written at offsets: the BMP
// of a top-down input and a TIFF come out the same as into a file.
TEST(TintapplyFormats, OutputsIntoAPipeAreTheSameFiles) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const Samples s = asymmetricSamples(300, 200, 3, 16);
  writePngFile(dir.file("in.png"), s);
  for (const char* name : {"out.bmp", "out.tif", "out.png", "out.webp"}) {
    SCOPED_TRACE(name);
    expectSuccess(runProgram(TINTAPPLY_PATH, {"in.png", name, "params.csv"}, dir.path()));
    const std::string fifo = dir.file(std::string("fifo.") + (std::string(name).substr(4)));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] { piped = readFile(fifo); });
    expectSuccess(runProgram(TINTAPPLY_PATH, {"in.png", fifo, "params.csv"}, dir.path()));
    reader.join();
    EXPECT_EQ(piped, readFile(dir.file(name)));
  }
}
#else
TEST(TintapplyFormats, OutputsIntoAPipeAreTheSameFiles) {
  GTEST_SKIP() << "a pipe with a name in a folder is made by mkfifo, which Windows lacks";
}
#endif

}  // namespace
