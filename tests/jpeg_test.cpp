// JPEG files (image/jpeg.h): decoded as libjpeg's accurate integer DCT
// decodes them, damage and other colour spaces refused with their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoders.h"
#include "image/jpeg.h"
#include "pictures.h"
#include "read_back.h"
#include "support.h"

namespace {

using namespace testing_support;

// Each file is decoded twice, by decode() and by readJpegRgb(), and the two must agree sample for
// sample with no tolerance, so a change of DCT or colour conversion on one side alone fails here.
TEST(JpegReads, BaselineProgressiveAndGreyAreLibjpegsAccurateDecoding) {
  const Samples colour = asymmetricSamples(40, 24, 3, 8);
  const Samples grey = asymmetricSamples(40, 24, 1, 8);
  const auto options = [](J_COLOR_SPACE space, bool progressive) {
    JpegOptions o;
    o.space = space;
    o.progressive = progressive;
    o.quality = 100;
    return o;
  };
  const struct {
    const char* name;
    Samples samples;
    JpegOptions options;
  } cases[] = {{"baseline", colour, options(JCS_RGB, false)},
               {"progressive", colour, options(JCS_RGB, true)},
               {"grey", grey, options(JCS_GRAYSCALE, false)},
               {"grey progressive", grey, options(JCS_GRAYSCALE, true)}};
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeJpegFile(dir.file("a.jpg"), c.samples, c.options);
    const Decoded d = decode(dir.file("a.jpg"));
    EXPECT_EQ(d.format, &tint::kJpegFormat);
    EXPECT_EQ(d.layout, tint::PixelLayout{});
    // Each scan of a progressive file refines the whole picture, so no line is final until the
    // last scan is in; a baseline file can be given out line by line.
    EXPECT_EQ(tint::openImage(dir.file("a.jpg"))->holdsWholeImage(), c.options.progressive);
    const std::vector<JSAMPLE> rgb = readJpegRgb(dir.file("a.jpg"));
    // Asserted, not just expected: the loops below index d.samples by the size of rgb.
    ASSERT_EQ(d.samples.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      // Decoded samples run blue, green, red and the reference red, green, blue, so the outer two
      // cross over: d.samples[0] is checked against rgb[2].
      ASSERT_EQ(d.samples[i], rgb[i + 2]) << i;
      ASSERT_EQ(d.samples[i + 1], rgb[i + 1]) << i;
      ASSERT_EQ(d.samples[i + 2], rgb[i]) << i;
    }
    // A grey file still decodes to three samples a pixel, all equal.
    if (c.samples.channels == 1) {
      for (std::size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(d.samples[i], d.samples[i + 1]);
        ASSERT_EQ(d.samples[i], d.samples[i + 2]);
      }
    }
  }
}

TEST(JpegRefuses, OtherColourSpacesAndDamageWithLibjpegsWords) {
  using tint::Refusal;
  ScratchDir dir;
  // Every call overwrites the same scratch file, so the bytes are returned rather than the name.
  const auto jpegFile = [&](const Samples& s, JpegOptions o) {
    writeJpegFile(dir.file("x"), s, o);
    return readFile(dir.file("x"));
  };
  JpegOptions cmyk;
  cmyk.space = JCS_CMYK;
  const std::string jpeg = jpegFile(asymmetricSamples(12, 10, 3, 8), {});
  std::string huge = jpeg;
  for (std::size_t i = 2; i + 8 < huge.size(); ++i) {  // the frame header: height and width
    if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
      // Past the marker (2 bytes), length (2) and precision (1), height and width start at i + 5.
      // Both become 0xFF00, 65280 each way, just under libjpeg's own limit of 65500. The explicit
      // length 4 keeps the zero bytes, at the first of which a plain literal would end.
      huge.replace(i + 5, 4, std::string("\xFF\x00\xFF\x00", 4));
      break;
    }
  }
  std::string garbled = jpeg;  // entropy-coded data replaced by a marker that cannot be there
  garbled.replace(jpeg.size() - 30, 4, std::string("\xFF\xC4\x00\x02", 4));
  const struct {
    const char* name;
    std::string bytes;
    Refusal reason;
    const char* sentence;  // its start
  } bad[] = {
      {"cmyk", jpegFile(asymmetricSamples(16, 8, 4, 8), cmyk), Refusal::UnsupportedColourSpace, "its colour space"},
      {"huge", huge, Refusal::PixelsOutsideFile, "it claims more pixels"},
      {"garbled", garbled, Refusal::DamagedImage, "JPEG: "},
      {"cut short", jpeg.substr(0, jpeg.size() / 2), Refusal::DamagedImage, "JPEG: premature end of JPEG file"},
      {"signature only", "\xFF\xD8\xFF", Refusal::DamagedImage, "JPEG: "},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    writeFile(dir.file("bad"), b.bytes);
    EXPECT_EQ(refusalReading(dir.file("bad")), b.reason);
    // rfind from position 0 finds the text only at the very start, so this tests a prefix.
    EXPECT_EQ(refusalSentence(b.bytes).rfind(b.sentence, 0), 0u) << refusalSentence(b.bytes);
  }
}

// Even a file short of only its last byte, half of the end marker, must be refused.
TEST(JpegRefuses, EveryProperPrefixOfABaselineAndAProgressiveFile) {
  ScratchDir dir;
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    JpegOptions o;
    o.progressive = progressive;
    writeJpegFile(dir.file("a.jpg"), asymmetricSamples(12, 10, 3, 8), o);
    expectEveryPrefixRefused(readFile(dir.file("a.jpg")));
  }
}

}  // namespace
