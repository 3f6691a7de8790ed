// Colour spaces through the programs: tintapply --profile gives the output
// the profile of the space its corrected samples are in (a profile file, an
// image's embedded one, or none), and tintcheck names the object image's
// space when it is not the reference's.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <memory>
#include <string>
#include <vector>

#include "encoders.h"
#include "environment.h"
#include "image/load.h"
#include "image/reader.h"
#include "model/params.h"
#include "plain_check.h"
#include "support.h"

namespace {

using namespace testing_support;

const std::string kTintapply = TINTAPPLY_PATH;
const std::string kTintcheck = TINTCHECK_PATH;

// The profile an image file carries, as the readers read it.
std::string profileOf(const std::string& path) { return tint::openImage(path)->iccProfile(); }

bool samePixels(const std::string& a, const std::string& b) {
  const tint::AnyImage x = tint::readImage(a), y = tint::readImage(b);
  return std::visit(
      [&](const auto& p) {
        const auto* q = std::get_if<std::decay_t<decltype(p)>>(&y);
        return q != nullptr && p.red == q->red && p.green == q->green && p.blue == q->blue;
      },
      x);
}

PngOptions withProfile(const std::string& profile) {
  PngOptions o;
  o.iccProfile = profile;
  return o;
}

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const Samples picture = asymmetricSamples(37, 21, 3, 8);
    writePngFile(dir.file("input.png"), picture, withProfile(inputProfile));
    writePngFile(dir.file("ref.png"), picture, withProfile(wide));
    writePngFile(dir.file("plain.png"), picture);
    writeFile(dir.file("wide.icc"), wide);
    tint::writeParams(dir.file("params.csv"), tint::identityModel());
  }
  const std::string inputProfile = describedRgbProfile("the input's own");
  const std::string wide = describedRgbProfile("Studio 1.8");
  ScratchDir dir;
};

// Each way of naming the profile, into every output format: the output
// carries that profile where the format holds one (not a BMP file), and the
// same pixels as without --profile.
TEST_F(Profiles, TheOutputCarriesTheChosenProfileInsteadOfTheInputs) {
  const struct {
    std::vector<std::string> option;
    std::string carried;
  } choices[] = {
      {{}, inputProfile},
      {{"--profile", "wide.icc"}, wide},
      {{"--profile", "ref.png"}, wide},  // the image's embedded profile
      {{"--profile", "plain.png"}, ""},  // an image without one: sRGB, no profile
      {{"--profile", "none"}, ""},
  };
  for (const char* output : {"out.png", "out.tif", "out.jpg", "out.webp", "out.bmp"}) {
    ASSERT_EQ(runProgram(kTintapply, {"input.png", std::string("plain-") + output}, dir.path()).status, 0);
    for (const auto& c : choices) {
      SCOPED_TRACE(std::string(output) + (c.option.empty() ? "" : " " + c.option[1]));
      std::vector<std::string> args = c.option;
      for (const char* a : {"input.png", output}) args.push_back(a);
      const RunResult r = runProgram(kTintapply, args, dir.path());
      const bool bmp = std::string(output) == "out.bmp";
      EXPECT_EQ(r.status, 0) << r.err;
      // A BMP file holds no profile: the one it leaves out is warned of.
      EXPECT_EQ(r.err, bmp && !c.carried.empty() ? inTextMode("tintapply: warning: out.bmp: the ICC profile (" +
                                                              std::to_string(c.carried.size()) +
                                                              " bytes) is left out: a BMP file holds none\n")
                                                 : "");
      EXPECT_EQ(profileOf(dir.file(output)), bmp ? "" : c.carried);
      EXPECT_TRUE(samePixels(dir.file(output), dir.file(std::string("plain-") + output)));
    }
  }
}

// A file that is neither a profile nor an image, a profile of other data
// than RGB, a profile cut short, or no file: a read failure of the profile
// file, with a reason when asked, before the input is read; the output is
// left as it was.
TEST_F(Profiles, AProfileThatCannotBeUsedIsAReadFailureOfItsFile) {
  writeFile(dir.file("out.png"), "old");
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  writeFile(dir.file("grey.icc"), savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma)));
  cmsFreeToneCurve(gamma);
  // An RGB image whose embedded profile is a grey one: left out as it is
  // read, so the space it asks for is unknown.
  TiffOptions greyed;
  greyed.iccProfile = readFile(dir.file("grey.icc"));
  writeTiffFile(dir.file("greyed.tif"), asymmetricSamples(5, 4, 3, 8), greyed);
  writeFile(dir.file("cut.icc"), wide.substr(0, wide.size() - 1));
  writeFile(dir.file("lab.icc"), savedProfile(cmsCreateLab4Profile(nullptr)));
  const ScopedEnvironment asked("TINT_EXPLAIN", std::string("1"));
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {"params.csv", "neither an ICC profile nor a BMP, PNG, TIFF, JPEG or WebP file"},
      {"grey.icc",
       "an ICC profile of other data than RGB (a grey image's, say), which cannot describe the corrected "
       "image"},
      {"lab.icc",
       "an ICC profile of no colour space (a device link, abstract or named-colour profile), which no image "
       "carries"},
      {"cut.icc", "an ICC profile whose header says " + std::to_string(wide.size()) + " bytes, in a file of " +
                      std::to_string(wide.size() - 1)},
      {"missing.icc", "cannot be opened for reading"},
      {"greyed.tif",
       "its embedded ICC profile is left out as damaged (it describes grey data, and the pixels are RGB), so the "
       "colour space it names is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    expectFailure(runProgram(kTintapply, {"--profile", c.file, "input.png", "out.png"}, dir.path()),
                  c.file + kReadSuffix + kLineEnd + "tintapply: " + c.file + ": " + c.reason);
    EXPECT_EQ(readFile(dir.file("out.png")), "old");
  }
  // A file named "none" is ./none.
  writeFile(dir.file("none"), wide);
  expectSuccess(runProgram(kTintapply, {"--profile", "./none", "input.png", "out.png"}, dir.path()));
  EXPECT_EQ(profileOf(dir.file("out.png")), wide);
}

// tintcheck names the object image's space on the line after the
// reference's, and in JSON, when it is not the reference's: by what the
// profiles do to colours, not by their bytes or names.
TEST_F(Profiles, TintcheckNamesAnObjectSpaceThatIsNotTheReferences) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "an sRGB of its own");
  cmsWriteTag(srgb, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  const Samples picture = asymmetricSamples(37, 21, 3, 8);
  writePngFile(dir.file("srgb.png"), picture, withProfile(savedProfile(srgb)));
  const std::string note = ", not the reference's: its samples are taken in the reference's space";
  const struct {
    std::string reference, object;
    std::string line;  // the third line of the text, or "" for the table's heading
    std::string json;
  } cases[] = {
      {"plain.png", "ref.png", "object colour space: Studio 1.8 (the object's embedded profile)" + note,
       "\"object_colour_space\": \"Studio 1.8\""},
      {"ref.png", "plain.png", "object colour space: sRGB (no embedded profile)" + note,
       "\"object_colour_space\": \"sRGB\""},
      {"ref.png", "input.png", "", ""},  // the same space by another name
      {"ref.png", "ref.png", "", ""},
      {"plain.png", "srgb.png", "", ""},  // sRGB by another name
      {"srgb.png", "plain.png", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference + " " + c.object);
    const RunResult text = runProgram(kTintcheck, {c.reference, c.object, "params.csv"}, dir.path());
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> lines;
    const std::string out = fromTextMode(text.out);
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("metric", 0) == 0 ? "" : lines[2], c.line);
    const RunResult json = runProgram(kTintcheck, {"--json", c.reference, c.object, "params.csv"}, dir.path());
    if (c.json.empty()) {
      EXPECT_EQ(json.out.find("object_colour_space"), std::string::npos);
    } else {
      EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    }
  }
}

}  // namespace
