// The programs on PNG, TIFF, JPEG and WebP files as a user runs them: the same
// parameter file as from BMP, damaged files refused with the read-failure
// line and the output left as it was, outputs into pipes and inputs from
// them, the memory limit, profiles left out, associated alpha.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "encoders.h"
#include "environment.h"
#include "fixtures.h"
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

#ifndef _WIN32
// An image from a pipe (standard input, a process substitution) reads as
// the file does, in every format, small ones kept in memory and large ones
// in a temporary file that leaves nothing behind.
TEST(TintapplyFormats, InputsFromAPipeAreReadAsTheirFiles) {
  ScratchDir dir;
  ScratchDir temporaries;
  tint::writeParams(dir.file("params.csv"), cornerTables()[0].second);
  const Samples s = asymmetricSamples(40, 30, 3, 8);
  writePngFile(dir.file("in.png"), s);
  PngOptions interlaced;
  interlaced.interlaced = true;
  writePngFile(dir.file("in-interlaced.png"), s, interlaced);
  writeTiffFile(dir.file("in.tif"), s);
  writeJpegFile(dir.file("in.jpg"), s);
  JpegOptions progressive;
  progressive.progressive = true;
  writeJpegFile(dir.file("in-progressive.jpg"), s, progressive);
  writeWebpFile(dir.file("in.webp"), s);
  writeFile(dir.file("in.bmp"), makeBmp(40, 30, rgbOf(s)));
  writeFile(dir.file("large.bmp"), makeBmp(2400, 2400, rgbOf(asymmetricSamples(2400, 2400, 3, 8))));  // 16.5 MiB
  for (const char* in :
       {"in.png", "in-interlaced.png", "in.tif", "in.jpg", "in-progressive.jpg", "in.webp", "in.bmp", "large.bmp"}) {
    SCOPED_TRACE(in);
    expectSuccess(runProgram(TINTAPPLY_PATH, {in, "file.png", "params.csv"}, dir.path()));
    const std::string tintapply = TINTAPPLY_PATH;
    const std::string temporary = "TMPDIR='" + temporaries.path().string() + "' ";
    expectSuccess(runProgram(
        "/bin/sh",
        {"-c", "cat " + std::string(in) + " | " + temporary + tintapply + " /dev/stdin piped.png params.csv"},
        dir.path()));
    EXPECT_EQ(readFile(dir.file("piped.png")), readFile(dir.file("file.png")));
    expectSuccess(runProgram(
        "/bin/bash", {"-c", temporary + tintapply + " <(cat " + std::string(in) + ") substituted.png params.csv"},
        dir.path()));
    EXPECT_EQ(readFile(dir.file("substituted.png")), readFile(dir.file("file.png")));
    EXPECT_TRUE(fs::is_empty(temporaries.path()));
  }
}
#endif

// A whole-image step beyond the memory limit is the failure of its file,
// with the reason; TINT_MEMORY_LIMIT sets the limit, and one that is no
// size is said in a warning line, the default kept.
TEST(TintapplyFormats, AWholeImageBeyondTheMemoryLimitIsAFailureOfItsFileWithTheReason) {
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  JpegOptions progressive;
  progressive.progressive = true;
  writeJpegFile(dir.file("in.jpg"), asymmetricSamples(300, 200, 3, 8), progressive);
  const ScopedEnvironment explain("TINT_EXPLAIN", std::string("1"));
  {
    const ScopedEnvironment limit("TINT_MEMORY_LIMIT", std::string("64K"));
    const RunResult r = runProgram(TINTAPPLY_PATH, {"in.jpg", "out.bmp", "params.csv"}, dir.path());
    EXPECT_EQ(r.status, kFailureStatus);
    // 1482 blocks of coefficients of 128 bytes: 38 × 26 of luma, 19 × 13 of each chroma (4:2:0).
    EXPECT_EQ(r.err, inTextMode(tint::failureText("in.jpg", tint::Access::Read) +
                                "\ntintapply: in.jpg: a progressive JPEG of 300 \xC3\x97 200 needs 185.2 KiB to "
                                "decode, more than the limit of 64 KiB (TINT_MEMORY_LIMIT)\n"));
    EXPECT_FALSE(fs::exists(dir.file("out.bmp")));
  }
  {
    const ScopedEnvironment limit("TINT_MEMORY_LIMIT", std::string("lots"));
    const RunResult r = runProgram(TINTAPPLY_PATH, {"in.jpg", "out.bmp", "params.csv"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, inTextMode("tintapply: warning: TINT_MEMORY_LIMIT is not a size (bytes, or a number with K, M, "
                                "G or T); the limit stays 2 GiB\n"));
    EXPECT_TRUE(fs::exists(dir.file("out.bmp")));
  }
}

// A profile the output cannot carry, or a damaged one, is left out with one
// warning line naming it and why; the pixels are written, and the output
// reads back and serves as a reference.
TEST(TintapplyFormats, AProfileLeftOutIsSaidInOneWarningLine) {
  const std::string rgb = rgbProfileBytes();
  if (rgb.empty()) GTEST_SKIP() << "icc-profiles-free is not installed";
  ScratchDir dir;
  tint::writeParams(dir.file("params.csv"), tint::identityModel());
  const Samples s = asymmetricSamples(40, 30, 3, 8);
  TiffOptions large;
  large.iccProfile = profileOfSize(rgb, 20000604);
  writeTiffFile(dir.file("large.tif"), s, large);
  writePngFile(dir.file("plain.png"), s);
  writeFile(dir.file("crc.png"), withIccpChunk(readFile(dir.file("plain.png")), rgb, true));
  const struct {
    const char* in;
    const char* out;
    std::string line;
  } cases[] = {
      {"large.tif", "out.jpg",
       "tintapply: warning: out.jpg: the ICC profile (20000604 bytes) is left out: a JPEG file holds one of at most "
       "16707345 bytes"},
      {"large.tif", "out.png",
       "tintapply: warning: out.png: the ICC profile (20000604 bytes) is left out: a PNG file holds one of at most "
       "16777216 bytes"},
      {"crc.png", "out.tif",
       "tintapply: warning: crc.png: its ICC profile is left out of the output as damaged: its iCCP chunk's CRC is "
       "wrong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " into " + c.out);
    const RunResult r = runProgram(TINTAPPLY_PATH, {c.in, c.out, "params.csv"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, inTextMode(c.line + "\n"));
    EXPECT_EQ(tint::openImage(dir.file(c.out))->iccProfile(), "");
    const RunResult check = runProgram(TINTCHECK_PATH, {c.out, "plain.png", "params.csv"}, dir.path());
    EXPECT_EQ(check.status, 0) << check.err;
  }
}

// Associated alpha: the fit and the check take the colour, as from the
// same colours stored unassociated.
TEST(TintfitFormats, AssociatedAlphaIsTakenAsTheColourItStoresForTheFitAndTheCheck) {
  ScratchDir dir;
  writeAssociatedPair(dir.file("ref.tif"), dir.file("ref.png"), 40, 30, 16);
  Samples obj = asymmetricSamples(40, 30, 3, 8);
  for (std::size_t i = 0; i < obj.values.size(); ++i)
    obj.values[i] = static_cast<std::uint16_t>((obj.values[i] * 5 + i) % 256);
  writePngFile(dir.file("obj.png"), obj);
  expectSuccess(runProgram(TINTFIT_PATH, {"ref.tif", "obj.png", "tif.csv"}, dir.path()));
  expectSuccess(runProgram(TINTFIT_PATH, {"ref.png", "obj.png", "png.csv"}, dir.path()));
  EXPECT_EQ(readFile(dir.file("tif.csv")), readFile(dir.file("png.csv")));
  const RunResult tif = runProgram(TINTCHECK_PATH, {"ref.tif", "obj.png", "png.csv"}, dir.path());
  const RunResult png = runProgram(TINTCHECK_PATH, {"ref.png", "obj.png", "png.csv"}, dir.path());
  EXPECT_EQ(tif.status, 0) << tif.err;
  EXPECT_EQ(tif.out, png.out);
}

}  // namespace
