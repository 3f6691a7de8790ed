// The report tintcheck prints, as text and as JSON (check/report.h).
#include "check/report.h"

#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "check_fixtures.h"

namespace {

using testing_support::figuresOf;
using testing_support::kGreen;
using testing_support::kGrey;
using testing_support::pairOf;
using testing_support::Rgb;

// Fixed figures that the tests below format, so a number changed here changes the expected strings
// there too. Most carry more digits than the text prints, which lets rounding show: 6.75214 comes
// out as 6.7521 and 0.33996 as 0.3400, while JSON gives them in full.
tint::Figures someFigures() {
  tint::Figures f;
  f.compared = 147600;
  f.masked = 6000;
  // The initialiser goes by position: dE2000 mean, median, p95 and maximum, then the dE76 mean,
  // three channel means, three channel rms values, and last the shares above 1, 2, 5 and 10. The
  // report prints the shares before dE76 instead. Each share is a fraction of the compared pixels:
  // 0.9797831978319783 is 144616 of 147600.
  f.before = {6.75214,
              6.09236,
              13.08431,
              23.42866,
              15.77574,
              {16.67968, 11.90383, 18.12141},
              {18.34023, 14.34421, 20.95612},
              {0.9797831978319783, 0.9355081300813008, 0.6003523035230353, 0.2356639566395664}};
  // With a maximum of 1.63229 no pixel can lie above 2, 5 or 10, so the last three shares are
  // exact zeros, which JSON writes as 0.
  f.after = {0.33996,
             0.29981,
             0.80204,
             1.63229,
             0.65687,
             {1.19512, 0.64856, 0.83834},
             {1.75637, 0.93771, 1.13303},
             {0.026985094850948507, 0.0, 0.0, 0.0}};
  // Only the place is set here; the dE2000 printed beside it, 1.63229, is the maximum after
  // correction.
  f.worstX = 319;
  f.worstY = 173;
  return f;
}

// A default SpaceName stands for sRGB with no embedded profile.
const tint::SpaceName kSrgb{};

// Comparing the whole text pins the order of the lines and their spacing as well as the digits.
// The before column ends at character 28 and the after column at 40, headings included. Shares
// become percentages: 0.026985094850948507 prints as 2.6985.
TEST(Report, CountsThenOneFigurePerLineThenTheWorstPixel) {
  EXPECT_EQ(tint::formatReport(someFigures(), kSrgb),
            "pixels: 147600 compared, 6000 left out (pure green in either image)\n"
            "colour space: sRGB\n"
            "metric                before       after\n"
            "dE2000 mean           6.7521      0.3400\n"
            "dE2000 median         6.0924      0.2998\n"
            "dE2000 p95           13.0843      0.8020\n"
            "dE2000 max           23.4287      1.6323\n"
            "dE2000 >1 %          97.9783      2.6985\n"
            "dE2000 >2 %          93.5508      0.0000\n"
            "dE2000 >5 %          60.0352      0.0000\n"
            "dE2000 >10 %         23.5664      0.0000\n"
            "dE76 mean            15.7757      0.6569\n"
            "R mean               16.6797      1.1951\n"
            "G mean               11.9038      0.6486\n"
            "B mean               18.1214      0.8383\n"
            "R rms                18.3402      1.7564\n"
            "G rms                14.3442      0.9377\n"
            "B rms                20.9561      1.1330\n"
            "worst after correction: x 319, y 173, dE2000 1.6323\n");
}

TEST(Report, HugeAndMissingFiguresKeepTheLayout) {
  tint::Figures f = someFigures();
  // With four decimals this takes 14 characters, more than the 12 between the ends of the two
  // columns. The line has to grow and still keep a space before the number, or it would run into
  // 23.4287.
  f.after.dE2000Max = 123456789.125;
  f.after.channelMean[0] = 255.0;
  EXPECT_NE(tint::formatReport(f, kSrgb).find("dE2000 max           23.4287 123456789.1250\n"), std::string::npos);
  EXPECT_NE(tint::formatReport(f, kSrgb).find("R mean               16.6797    255.0000\n"), std::string::npos);

  // Everything masked: the counts say so, and no figure is made up.
  const tint::Figures none =
      figuresOf(pairOf(3, 2, std::vector<Rgb>(6, kGreen), 3, 2, std::vector<Rgb>(6, kGrey)), tint::identityModel());
  // All six pixels of the first image are green, so they are masked whatever the second image
  // holds.
  const std::string text = tint::formatReport(none, kSrgb);
  // Adding 1 keeps the newline in the compared piece. Without any newline, npos + 1 wraps to 0 and
  // the empty piece fails the comparison.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "pixels: 0 compared, 6 left out (pure green in either image)\n");
  // A figure over no pixels is NaN, padded to the column like a number.
  EXPECT_NE(text.find("dE2000 median            nan         nan\n"), std::string::npos);
  // The search starts at size - 2 to step over the final newline, so it finds the one before the
  // last line.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "worst after correction: none, no pixel compared\n");
}

// The JSON form of the same figures: every member in its place, each figure
// the shortest decimal that reads back as the same double.
TEST(Report, JsonHoldsTheSameFiguresInFull) {
  tint::Figures f = someFigures();
  f.before.dE2000Mean = 0.1 + 0.2;  // 0.30000000000000004: every digit is needed
  // The shortest form may need an exponent: 1e-05 has five characters where 0.00001 has seven.
  f.after.channelRms[2] = 1e-5;
  // The empty braces are the mask's name, absent here, so no "mask" member may appear. Shares stay
  // fractions, keyed by their threshold, where the text has percentages.
  EXPECT_EQ(tint::formatJsonReport(f, {"ref.bmp", "obj.bmp", "params.csv", {}}, kSrgb),
            "{\"reference\": \"ref.bmp\", \"object\": \"obj.bmp\", \"parameters\": \"params.csv\", "
            "\"colour_space\": \"sRGB\", \"pixels\": {\"compared\": 147600, \"left_out\": 6000}, "
            "\"before\": {\"dE2000_mean\": 0.30000000000000004, \"dE2000_median\": 6.09236, \"dE2000_p95\": 13.08431, "
            "\"dE2000_max\": 23.42866, \"dE2000_share_above\": {\"1\": 0.9797831978319783, \"2\": 0.9355081300813008, "
            "\"5\": 0.6003523035230353, \"10\": 0.2356639566395664}, \"dE76_mean\": 15.77574, "
            "\"mean_abs\": [16.67968, 11.90383, 18.12141], "
            "\"rms\": [18.34023, 14.34421, 20.95612]}, "
            "\"after\": {\"dE2000_mean\": 0.33996, \"dE2000_median\": 0.29981, \"dE2000_p95\": 0.80204, "
            "\"dE2000_max\": 1.63229, \"dE2000_share_above\": {\"1\": 0.026985094850948507, \"2\": 0, \"5\": 0, "
            "\"10\": 0}, \"dE76_mean\": 0.65687, \"mean_abs\": [1.19512, 0.64856, 0.83834], "
            "\"rms\": [1.75637, 0.93771, 1e-05]}, "
            "\"worst\": {\"x\": 319, \"y\": 173, \"dE2000\": 1.63229}}\n");

  // Images of 0 by 0 have no pixel to compare or to leave out, so both counts are 0.
  const tint::Figures none = figuresOf(pairOf(0, 0, {}, 0, 0, {}), tint::identityModel());
  const std::string json = tint::formatJsonReport(none, {"a", "b", "c", {}}, kSrgb);
  EXPECT_NE(json.find("\"pixels\": {\"compared\": 0, \"left_out\": 0}"), std::string::npos);
  // JSON has no NaN, so a figure over no pixels is null. Members and array lengths stay the same,
  // and a reader finds the usual shape.
  EXPECT_NE(json.find("\"after\": {\"dE2000_mean\": null, \"dE2000_median\": null, \"dE2000_p95\": null, "
                      "\"dE2000_max\": null, \"dE2000_share_above\": {\"1\": null, \"2\": null, \"5\": null, "
                      "\"10\": null}, \"dE76_mean\": null, \"mean_abs\": [null, null, null], "
                      "\"rms\": [null, null, null]}"),
            std::string::npos);
  EXPECT_NE(json.find("\"worst\": {\"x\": null, \"y\": null, \"dE2000\": null}}\n"), std::string::npos);
}

// With a mask image, the counts say that its black pixels are left out too,
// and JSON names it; an object image in another colour space than the
// reference's is named on the line after the reference's, and in JSON.
TEST(Report, NamesTheMaskAndAnObjectSpaceOtherThanTheReferences) {
  // The true marks a space taken from an embedded profile; the text says whose profile it was,
  // while JSON gives the bare name.
  const tint::SpaceName adobe{"Compatible with Adobe RGB (1998)", true};
  const tint::SpaceName srgb{};
  // A null objectSpace means there is no other space to report. The last two rows swap the spaces,
  // which shows that plain sRGB is named as well when it is the object that differs.
  const struct {
    const char* what;
    tint::SpaceName space;
    const tint::SpaceName* objectSpace;
    bool masked;
    std::string lines;  // the first three
    std::string json;   // from the names to the pixels
  } cases[] = {
      {"nothing to note", kSrgb, nullptr, false,
       "pixels: 147600 compared, 6000 left out (pure green in either image)\ncolour space: sRGB\nmetric",
       "\"parameters\": \"p.csv\", \"colour_space\": \"sRGB\", \"pixels\""},
      {"a mask", kSrgb, nullptr, true,
       "pixels: 147600 compared, 6000 left out (pure green in either image, or black in the mask)\n"
       "colour space: sRGB\nmetric",
       "\"parameters\": \"p.csv\", \"mask\": \"m.png\", \"colour_space\": \"sRGB\", \"pixels\""},
      {"an object in Adobe RGB", kSrgb, &adobe, false,
       "pixels: 147600 compared, 6000 left out (pure green in either image)\ncolour space: sRGB\n"
       "object colour space: Compatible with Adobe RGB (1998) (the object's embedded profile), not the "
       "reference's: its samples are taken in the reference's space\nmetric",
       "\"parameters\": \"p.csv\", \"colour_space\": \"sRGB\", \"object_colour_space\": \"Compatible with Adobe RGB "
       "(1998)\", \"pixels\""},
      {"an object in sRGB", adobe, &srgb, false,
       "pixels: 147600 compared, 6000 left out (pure green in either image)\n"
       "colour space: Compatible with Adobe RGB (1998) (the reference's embedded profile)\n"
       "object colour space: sRGB (no embedded profile), not the reference's: its samples are taken in the "
       "reference's space\nmetric",
       "\"parameters\": \"p.csv\", \"colour_space\": \"Compatible with Adobe RGB (1998)\", "
       "\"object_colour_space\": \"sRGB\", \"pixels\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tint::ReportNotes notes;
    // Left unset, notes.objectSpace adds neither the line to the text nor the member to the JSON.
    if (c.objectSpace) notes.objectSpace = *c.objectSpace;
    notes.masked = c.masked;
    const std::string text = tint::formatReport(someFigures(), c.space, notes);
    // Each expected piece runs up to the "metric" heading, so a stray line before the table breaks
    // the match.
    EXPECT_EQ(text.substr(0, c.lines.size()), c.lines);
    std::optional<std::string> mask;
    // The text learns of the mask from notes.masked, but JSON also needs its name, so both follow
    // the same flag.
    if (c.masked) mask = "m.png";
    const std::string json = tint::formatJsonReport(someFigures(), {"r.png", "o.png", "p.csv", mask}, c.space, notes);
    // The fragment is unbroken from "parameters" to "pixels", so a mask or object space that does
    // not belong there makes the search fail.
    EXPECT_NE(json.find(c.json), std::string::npos) << json;
  }
}

// File names become JSON strings from which the same bytes can be had back:
// UTF-8 as it is, what JSON requires escaped, and each byte that is not part
// of a well-formed UTF-8 character as the unpaired surrogate U+DC00 + byte.
TEST(Report, JsonStringsKeepEveryByteOfAName) {
  const struct {
    const char* name;
    std::string bytes;
    std::string json;
  } cases[] = {
      {"ascii", "ref.bmp", "\"ref.bmp\""},
      {"empty", "", "\"\""},
      {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", std::string("t\tn\nr\rb\bf\f\x01\x1f\x7f", 13), "\"t\\tn\\nr\\rb\\bf\\f\\u0001\\u001f\x7f\""},
      {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"utf8_two_three_four_bytes", "\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8", "\"\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8\""},
      {"utf8_limits", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\"\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\""},
      {"latin1_byte",
       "r\xE9"
       "f.bmp",
       "\"r\\udce9f.bmp\""},
      {"shift_jis", "\x93\xFC\x97\xCD.bmp", "\"\\udc93\\udcfc\\udc97\\udccd.bmp\""},
      {"lone_continuation", "\x80", "\"\\udc80\""},
      {"truncated_sequence", "\xE5\x85x", "\"\\udce5\\udc85x\""},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "\"\\udcc0\\udcaf\\udce0\\udc80\\udcaf\""},
      {"encoded_surrogate", "\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
      {"beyond_10ffff", "\xF4\x90\x80\x80\xF5\xFF", "\"\\udcf4\\udc90\\udc80\\udc80\\udcf5\\udcff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tint::jsonString(c.bytes), c.json);
  }
  // The same character as one byte and as UTF-8 stay apart.
  EXPECT_NE(tint::jsonString("\xE9"), tint::jsonString("\xC3\xA9"));
}

// A locale that writes numbers with a decimal comma and grouped digits.
struct CommaPunctuation : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the byte 3, not the digit '3': groups of three, repeated, so a stream using
  // this facet would write 147600 as 147.600.
  std::string do_grouping() const override { return "\3"; }
};

// The same figures are formatted before and during the change of locale, and the two texts must be
// equal. A number written through a stream that takes the global locale would come out as 6,7521.
TEST(Report, DigitsDoNotDependOnTheLocale) {
  const std::string classic = tint::formatReport(someFigures(), kSrgb);
  // The locale object owns the facet and deletes it, so nothing here has to. The call returns the
  // locale it replaces, kept for putting back.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
  const std::string underComma = tint::formatReport(someFigures(), kSrgb);
  // Restored before the check, so that neither its failure message nor a later test runs under the
  // comma locale.
  std::locale::global(previous);
  EXPECT_EQ(underComma, classic);
}

}  // namespace
