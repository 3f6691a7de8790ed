/*
 * Tests the making of an ICC device link from a colour model, from its grid of 16-bit samples to
 * the profile's bytes and the file on disk. The grid is first compared with the model's own
 * correction of single pixels; later tests then use deviceLinkGrid as the expected content of the
 * profile's lookup table and as the expected output of a transform through it. Little CMS does the
 * parsing, so the encoding is judged by a reader other than the code under test. The tests share
 * no state: they build their own profiles and keep them open while tag data is in use.
 */
#include "export/devicelink.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "export/grid.h"
#include "fixtures.h"
#include "image/sample.h"
#include "support.h"

namespace {

using namespace testing_support;

// A profile opened by Little CMS from its bytes, closed at the end.
struct OpenedProfile {
  // Little CMS copies the block it opens for reading, so `bytes` may be a temporary that ends with
  // the declaration. A failed open leaves a null handle, which the tests check before use.
  explicit OpenedProfile(const std::string& bytes)
      : handle(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))) {}
  ~OpenedProfile() {
    if (handle != nullptr) cmsCloseProfile(handle);
  }
  // A copy would close the same handle a second time.
  OpenedProfile(const OpenedProfile&) = delete;
  OpenedProfile& operator=(const OpenedProfile&) = delete;
  cmsHPROFILE handle;
};

// The size passed to cmsMLUgetWide is in bytes, hence sizeof and not 512. The zeroed buffer gives
// an empty string when there is no text to read, so a missing tag shows as a failed comparison,
// not a crash.
std::wstring textOf(const cmsMLU* mlu) {
  wchar_t text[512] = {};
  cmsMLUgetWide(mlu, "en", "US", text, sizeof text);
  return text;
}

TEST(DeviceLinkGrid, IsTheModelAsSixteenBitSamplesBlueFastest) {
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    const int size = 5;
    const std::vector<std::uint16_t> grid = tint::deviceLinkGrid(table, size);
    // Stops here on a wrong size, since the loops below index without a bounds check.
    ASSERT_EQ(grid.size(), 5u * 5u * 5u * 3u);
    for (int r = 0; r < size; ++r) {
      for (int g = 0; g < size; ++g) {
        for (int b = 0; b < size; ++b) {
          double want[3];
          tint::correctPixelScaled(table, 4.0, 65535.0, r, g, b, want);  // the 16-bit correction at r/4, g/4, b/4
          for (int ch = 0; ch < 3; ++ch) {
            // At r, g, b = 1, 2, 3 the red sample is at ((1 * 5 + 2) * 5 + 3) * 3 = 114, with
            // green and blue at 115 and 116.
            EXPECT_EQ(grid[static_cast<std::size_t>(((r * size + g) * size + b) * 3 + ch)],
                      tint::sampleToWord(want[ch]))
                << r << "," << g << "," << b << " channel " << ch;
          }
        }
      }
    }
  }
}

TEST(DeviceLinkProfile, IsAVersion4RgbToRgbLinkNamingTheParameterFile) {
  // The three escaped bytes are the UTF-8 form of U+5165, which the description must hold as one
  // character.
  const OpenedProfile profile(tint::deviceLinkProfile(tint::identityModel(), 3, "camera \xE5\x85\xA5.csv", 0));
  ASSERT_NE(profile.handle, nullptr);
  cmsHPROFILE h = profile.handle;
  EXPECT_EQ(cmsGetDeviceClass(h), cmsSigLinkClass);
  EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(h), cmsSigRgbData);
  // Major version in the top byte, minor in the next four bits: 4.3.
  EXPECT_EQ(cmsGetEncodedICCversion(h), 0x04300000u);
  EXPECT_EQ(cmsGetHeaderRenderingIntent(h), static_cast<cmsUInt32Number>(INTENT_PERCEPTUAL));
  EXPECT_EQ(textOf(static_cast<const cmsMLU*>(cmsReadTag(h, cmsSigProfileDescriptionTag))),
            L"tint colour model from camera \u5165.csv");
  EXPECT_TRUE(cmsIsTag(h, cmsSigCopyrightTag));
  const auto* sequence = static_cast<const cmsSEQ*>(cmsReadTag(h, cmsSigProfileSequenceDescTag));
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(sequence->n, 2u);
  EXPECT_EQ(textOf(sequence->seq[0].Model), L"the object image's colours, the model's input");
  EXPECT_EQ(textOf(sequence->seq[1].Model), L"the reference image's colours, the model's output");
  EXPECT_TRUE(cmsIsIntentSupported(h, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT));
}

TEST(DeviceLinkProfile, HoldsTheGridBetweenIdentityCurves) {
  const tint::CoefficientTable table = cornerTables()[0].second;  // mixed signs: clamps at both ends
  const OpenedProfile profile(tint::deviceLinkProfile(table, 7, "p.csv", 0));
  ASSERT_NE(profile.handle, nullptr);
  auto* pipeline = static_cast<cmsPipeline*>(cmsReadTag(profile.handle, cmsSigAToB0Tag));
  ASSERT_NE(pipeline, nullptr);
  // The stages are walked without null checks below, so the count has to be settled first.
  ASSERT_EQ(cmsPipelineStageCount(pipeline), 3u);
  cmsStage* curves = cmsPipelineGetPtrToFirstStage(pipeline);
  cmsStage* clut = cmsStageNext(curves);
  EXPECT_EQ(cmsStageType(curves), cmsSigCurveSetElemType);
  EXPECT_EQ(cmsStageType(clut), cmsSigCLutElemType);
  EXPECT_EQ(cmsStageType(cmsStageNext(clut)), cmsSigCurveSetElemType);
  const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(clut));
  // Tab is a union of 16-bit and float tables; Tab.T may be read only when this flag is false.
  ASSERT_FALSE(data->HasFloatValues);
  const std::vector<std::uint16_t> grid = tint::deviceLinkGrid(table, 7);
  // nEntries counts samples, not grid points: 7 * 7 * 7 * 3 = 1029.
  ASSERT_EQ(data->nEntries, grid.size());
  EXPECT_EQ(std::vector<std::uint16_t>(data->Tab.T, data->Tab.T + data->nEntries), grid);
  for (cmsUInt32Number i = 0; i < 3; ++i) EXPECT_EQ(data->Params->nSamples[i], 7u);
}

// Applied by Little CMS itself, without its optimisations, at the 16-bit
// inputs that fall on the grid (at 16 points, multiples of 65535/15 = 4369):
// the grid's values, each in its channel.
TEST(DeviceLinkProfile, LittleCmsGivesTheGridAtItsPoints) {
  const tint::CoefficientTable table = cornerTables()[0].second;
  const int size = 16;
  const OpenedProfile profile(tint::deviceLinkProfile(table, size, "p.csv", 0));
  ASSERT_NE(profile.handle, nullptr);
  // A link holds both ends of the conversion, so there is no output profile. Optimisation could
  // resample the table into another grid, and the results would no longer have to match exactly.
  cmsHTRANSFORM transform = cmsCreateTransform(profile.handle, TYPE_RGB_16, nullptr, TYPE_RGB_16, INTENT_PERCEPTUAL,
                                               cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  ASSERT_NE(transform, nullptr);
  const std::vector<std::uint16_t> grid = tint::deviceLinkGrid(table, size);
  std::vector<std::uint16_t> in, out(grid.size());
  for (int r = 0; r < size; ++r) {
    for (int g = 0; g < size; ++g) {
      for (int b = 0; b < size; ++b) {
        // Pixels go in with blue changing fastest, the grid's own order, so `out` can be compared
        // with it whole. The last point gives 15 * 4369 = 65535.
        for (int v : {r, g, b}) in.push_back(static_cast<std::uint16_t>(v * 4369));
      }
    }
  }
  // The count is in pixels: 12288 samples make 4096.
  cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(grid.size() / 3));
  cmsDeleteTransform(transform);
  EXPECT_EQ(out, grid);
}

TEST(DeviceLinkProfile, StatesTheCreationTimeGiven) {
  // Seconds since the start of 1970 and the UTC date they stand for. The 2100 case is beyond the
  // 2147483647 that a signed 32-bit count can hold.
  const struct {
    std::int64_t seconds;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951825599, 2000, 2, 29, 11, 59, 59},  // a leap day of a century's leap year
      {4107542400, 2100, 3, 1, 0, 0, 0},     // 2100 has no 29 February
      {1765720800, 2025, 12, 14, 14, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const OpenedProfile profile(tint::deviceLinkProfile(tint::identityModel(), 2, "p.csv", c.seconds));
    ASSERT_NE(profile.handle, nullptr);
    std::tm when{};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(profile.handle, &when));
    // std::tm counts years from 1900 and months from 0, so February 2000 is read as 100 and 1.
    EXPECT_EQ(when.tm_year + 1900, c.year);
    EXPECT_EQ(when.tm_mon + 1, c.month);
    EXPECT_EQ(when.tm_mday, c.day);
    EXPECT_EQ(when.tm_hour, c.hour);
    EXPECT_EQ(when.tm_min, c.minute);
    EXPECT_EQ(when.tm_sec, c.second);
  }
  // Nothing else in the profile changes with the time of the run.
  EXPECT_EQ(tint::deviceLinkProfile(tint::identityModel(), 4, "p.csv", 86400),
            tint::deviceLinkProfile(tint::identityModel(), 4, "p.csv", 86400));
}

// Nor with the system it is made on: no primary platform (Little CMS names
// the one it was built for), no profile ID.
TEST(DeviceLinkProfile, NamesNoPlatform) {
  const std::string bytes = tint::deviceLinkProfile(tint::identityModel(), 2, "p.csv", 0);
  // Read from the raw header, where the platform is in bytes 40 to 43 and the profile ID in bytes
  // 84 to 99.
  EXPECT_EQ(bytes.substr(40, 4), std::string(4, '\0'));
  EXPECT_EQ(bytes.substr(84, 16), std::string(16, '\0'));
  const OpenedProfile profile(bytes);
  EXPECT_NE(profile.handle, nullptr);
}

TEST(WriteDeviceLink, WritesTheProfileWholeOrLeavesTheFileAsItWas) {
  ScratchDir dir;
  tint::writeDeviceLink(dir.file("m.icc"), tint::identityModel(), 3, "p.csv", 0);
  EXPECT_EQ(readFile(dir.file("m.icc")), tint::deviceLinkProfile(tint::identityModel(), 3, "p.csv", 0));
  // The directory "no" is not created in this test, so the file cannot be opened for writing.
  EXPECT_EQ(refusalOf([&] { tint::writeDeviceLink(dir.file("no/m.icc"), tint::identityModel(), 3, "p.csv", 0); }),
            tint::Refusal::CannotCreate);
}

}  // namespace
