// The conversion of matrix/TRC spaces (check/colourshaper.h): Little CMS's
// own values, bit for bit, held to the library's transforms over every 8-bit
// sRGB colour and large samples of 16-bit colours and of real profiles; and
// the spaces that take it (check/colour.h), and those that keep the
// library's transforms.
#include "check/colourshaper.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/colour.h"
#include "encoders.h"
#include "plain_check.h"

namespace {

using testing_support::describedRgbProfile;
using testing_support::iccProfileFile;
using testing_support::savedProfile;
using tint::Lab;
using tint::ShaperConversion;

// Under AddressSanitizer every fourth colour stands for the others, which
// are the same code on other numbers.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kEveryNth = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr unsigned kEveryNth = 4;
#else
constexpr unsigned kEveryNth = 1;
#endif
#else
constexpr unsigned kEveryNth = 1;
#endif

// An open profile, closed at the end of the scope.
struct OpenProfile {
  explicit OpenProfile(cmsHPROFILE p) : handle(p) {}
  explicit OpenProfile(const std::string& bytes)
      : handle(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))) {}
  ~OpenProfile() {
    if (handle) cmsCloseProfile(handle);
  }
  OpenProfile(const OpenProfile&) = delete;
  OpenProfile& operator=(const OpenProfile&) = delete;
  cmsHPROFILE handle;
};

// The library's transform of a profile's samples to CIELAB as the check
// makes it: relative colorimetric, evaluated stage by stage in floating point.
struct LibraryTransform {
  LibraryTransform(cmsHPROFILE rgb, cmsUInt32Number format) {
    const OpenProfile lab(cmsCreateLab4Profile(nullptr));
    handle = cmsCreateTransform(rgb, format, lab.handle, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  }
  ~LibraryTransform() {
    if (handle) cmsDeleteTransform(handle);
  }
  LibraryTransform(const LibraryTransform&) = delete;
  LibraryTransform& operator=(const LibraryTransform&) = delete;
  cmsHTRANSFORM handle = nullptr;
};

// The first of `count` colours whose values differ in any bit, or count.
std::size_t firstDifference(const std::vector<Lab>& one, const std::vector<Lab>& other) {
  for (std::size_t i = 0; i < one.size(); ++i) {
    if (std::memcmp(&one[i], &other[i], sizeof(Lab)) != 0) return i;
  }
  return one.size();
}

// Each colour of `rgb` (three samples each) converted by the conversion and
// by the library's transform; the first colour where they differ, as text,
// or empty.
template <class Sample>
std::string differenceFrom(const ShaperConversion& conversion, cmsHTRANSFORM library, const std::vector<Sample>& rgb) {
  const std::size_t count = rgb.size() / 3;
  std::vector<Lab> own(count), want(count);
  conversion.convert(rgb.data(), own.data(), count);
  cmsDoTransform(library, rgb.data(), want.data(), static_cast<cmsUInt32Number>(count));
  const std::size_t i = firstDifference(own, want);
  if (i == count) return std::string();
  return "colour " + std::to_string(rgb[3 * i]) + " " + std::to_string(rgb[3 * i + 1]) + " " +
         std::to_string(rgb[3 * i + 2]) + ": " + std::to_string(own[i].L) + " " + std::to_string(own[i].a) + " " +
         std::to_string(own[i].b) + " instead of " + std::to_string(want[i].L) + " " + std::to_string(want[i].a) + " " +
         std::to_string(want[i].b);
}

// Colours of 16 bits: every level of each channel, the other two random,
// then random colours.
std::vector<std::uint16_t> wordSample(std::size_t randomColours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint16_t> rgb;
  for (unsigned v = 0; v < 65536; v += kEveryNth) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<std::uint16_t>(k == channel ? v : random()));
    }
  }
  for (std::size_t i = 0; i < 3 * randomColours / kEveryNth; ++i) rgb.push_back(static_cast<std::uint16_t>(random()));
  return rgb;
}

// Random colours of 8 bits.
std::vector<std::uint8_t> byteSample(std::size_t colours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> rgb(3 * colours);
  for (std::uint8_t& sample : rgb) sample = static_cast<std::uint8_t>(random());
  return rgb;
}

TEST(ShaperConversion, EveryByteColourOfSrgbIsTheLibrarys) {
  const OpenProfile srgb(cmsCreate_sRGBProfile());
  const std::unique_ptr<ShaperConversion> conversion = ShaperConversion::of(srgb.handle);
  ASSERT_NE(conversion, nullptr);
  const LibraryTransform library(srgb.handle, TYPE_RGB_8);
  ASSERT_NE(library.handle, nullptr);
  // A red level at a time: 65,536 colours (with kEveryNth, those of every
  // kEveryNth-th blue level, all greens).
  std::vector<std::uint8_t> rgb;
  for (unsigned red = 0; red < 256; ++red) {
    rgb.clear();
    for (unsigned green = 0; green < 256; ++green) {
      for (unsigned blue = (red + green) % kEveryNth; blue < 256; blue += kEveryNth) {
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue)});
      }
    }
    ASSERT_EQ(differenceFrom(*conversion, library.handle, rgb), "");
  }
}

// Every RGB profile of Debian's icc-profiles-free is a matrix/TRC one, with
// curves of every kind: parametric (sRGB.icc), a gamma (Adobe RGB), tables
// (L*, the Cineon logarithms); and Little CMS's own, built-in and made.
TEST(ShaperConversion, EachMatrixTrcProfileGivesTheLibrarysValuesAtBothDepths) {
  std::vector<std::pair<std::string, std::string>> profiles = {
      {"built-in sRGB", savedProfile(cmsCreate_sRGBProfile())},
      {"made, gamma 1.8", describedRgbProfile("wide")},
  };
  for (const char* file :
       {"sRGB.icc", "compatibleWithAdobeRGB1998.icc", "LStar-RGB.icc", "CineonLog_M.icc", "CineonLog_M_Knee_10.icc",
        "CineonLog_M_Knee_20.icc", "CineonLog_M_Knee_30.icc", "CineonLog_M_Knee_60.icc"}) {
    const std::string bytes = iccProfileFile(file);
    if (bytes.empty()) {
      ADD_FAILURE() << file << " is missing: icc-profiles-free is not installed";
      continue;
    }
    profiles.emplace_back(file, bytes);
  }
  unsigned seed = 1;
  for (const auto& [name, bytes] : profiles) {
    SCOPED_TRACE(name);
    const OpenProfile profile(bytes);
    ASSERT_NE(profile.handle, nullptr);
    const std::unique_ptr<ShaperConversion> conversion = ShaperConversion::of(profile.handle);
    ASSERT_NE(conversion, nullptr);
    const LibraryTransform bytesLibrary(profile.handle, TYPE_RGB_8);
    const LibraryTransform wordsLibrary(profile.handle, TYPE_RGB_16);
    ASSERT_NE(bytesLibrary.handle, nullptr);
    ASSERT_NE(wordsLibrary.handle, nullptr);
    EXPECT_EQ(differenceFrom(*conversion, bytesLibrary.handle, byteSample(300000, ++seed)), "");
    EXPECT_EQ(differenceFrom(*conversion, wordsLibrary.handle, wordSample(300000, ++seed)), "");
  }
}

// An RGB profile whose conversion is a table (A2B0), as printers' and
// scanners' profiles are: of no use to the conversion, which the library
// would not take for it.
std::string tableRgbProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigDisplayClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 3, 3, nullptr);
  // L* from the mean, a* and b* from red less green and green less blue.
  cmsStageSampleCLut16bit(
      grid,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        out[0] = static_cast<cmsUInt16Number>((in[0] + in[1] + in[2]) / 3);
        out[1] = static_cast<cmsUInt16Number>(32896 + (in[0] - in[1]) / 4);
        out[2] = static_cast<cmsUInt16Number>(32896 + (in[1] - in[2]) / 4);
        return 1;
      },
      nullptr, 0);
  // The table's form in a version 4 profile: curves, the grid, curves.
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(table, cmsAT_END, grid);
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, table);
  cmsPipelineFree(table);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  return savedProfile(profile);
}

// The spaces ColourSpace makes: each matrix/TRC one, grey profiles' RGB
// spaces included, takes the conversion and converts as the library's
// transforms alone do; a table profile keeps the transforms.
TEST(ShaperConversion, ColourSpacesTakeItWhereItGivesTheSameValues) {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  std::vector<std::pair<std::string, std::string>> profiles = {
      {"built-in sRGB", ""},
      {"grey, gamma 2.2", savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma))},
  };
  cmsFreeToneCurve(gamma);
  for (const char* file : {"Gray.icc", "Gray-CIE_L.icc", "compatibleWithAdobeRGB1998.icc", "CineonLog_M.icc"}) {
    const std::string bytes = iccProfileFile(file);
    if (bytes.empty()) {
      ADD_FAILURE() << file << " is missing: icc-profiles-free is not installed";
      continue;
    }
    profiles.emplace_back(file, bytes);
  }
  profiles.emplace_back("a table", tableRgbProfile());
  ASSERT_FALSE(profiles.back().second.empty());
  unsigned seed = 100;
  for (const auto& [name, bytes] : profiles) {
    SCOPED_TRACE(name);
    const tint::ColourSpace space(bytes);
    const tint::ColourSpace library(bytes, tint::ColourSpace::Conversion::TransformsOnly);
    EXPECT_EQ(space.shaped(), name != "a table");
    EXPECT_FALSE(library.shaped());
    const std::vector<std::uint8_t> bytesRgb = byteSample(200000, ++seed);
    const std::vector<std::uint16_t> wordsRgb = wordSample(200000, ++seed);
    std::vector<Lab> own(bytesRgb.size() / 3), want(own.size());
    space.convert(bytesRgb.data(), own.data(), own.size());
    library.convert(bytesRgb.data(), want.data(), want.size());
    EXPECT_EQ(firstDifference(own, want), own.size());
    own.resize(wordsRgb.size() / 3);
    want.resize(own.size());
    space.convert(wordsRgb.data(), own.data(), own.size());
    library.convert(wordsRgb.data(), want.data(), want.size());
    EXPECT_EQ(firstDifference(own, want), own.size());
  }
}

// Profiles that are not matrix/TRC ones: a table's, one whose connection
// space is CIELAB, classes the library reads otherwise, grey data, and a
// profile without one of its colorants.
TEST(ShaperConversion, OnlyMatrixTrcProfilesOfRgbDataHaveOne) {
  const auto withHeader = [](cmsProfileClassSignature deviceClass, cmsColorSpaceSignature pcs) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetDeviceClass(profile, deviceClass);
    cmsSetPCS(profile, pcs);
    return profile;
  };
  const OpenProfile srgb(cmsCreate_sRGBProfile());
  EXPECT_NE(ShaperConversion::of(srgb.handle), nullptr);
  const std::string tableBytes = tableRgbProfile();
  ASSERT_FALSE(tableBytes.empty());
  const OpenProfile table(tableBytes);
  ASSERT_NE(table.handle, nullptr);
  EXPECT_EQ(ShaperConversion::of(table.handle), nullptr);
  const OpenProfile labPcs(withHeader(cmsSigDisplayClass, cmsSigLabData));
  EXPECT_EQ(ShaperConversion::of(labPcs.handle), nullptr);
  const OpenProfile link(withHeader(cmsSigLinkClass, cmsSigXYZData));
  EXPECT_EQ(ShaperConversion::of(link.handle), nullptr);
  const OpenProfile abstract(withHeader(cmsSigAbstractClass, cmsSigXYZData));
  EXPECT_EQ(ShaperConversion::of(abstract.handle), nullptr);
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const OpenProfile grey(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  EXPECT_EQ(ShaperConversion::of(grey.handle), nullptr);
  const OpenProfile noGreen(cmsCreate_sRGBProfile());
  cmsWriteTag(noGreen.handle, cmsSigGreenColorantTag, nullptr);
  EXPECT_EQ(ShaperConversion::of(noGreen.handle), nullptr);
  EXPECT_EQ(ShaperConversion::of(nullptr), nullptr);
}

}  // namespace
