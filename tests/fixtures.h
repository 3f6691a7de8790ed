// Hand-made files shared by the tests and the fuzzers' seed corpora: BMP
// files in every layout the reader supports, and damaged or hostile ones.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/params.h"
#include "pictures.h"
#include "refusal/refusal.h"
#include "support.h"

namespace testing_support {

// The bytes are a std::string because they may hold zeros; a literal with an embedded zero needs
// its length given, or it ends there.
struct NamedBytes {
  const char* name;
  std::string bytes;
};

// A file the reader must refuse, and the check that must refuse it.
struct BadFile : NamedBytes {
  tint::Refusal reason;
};

// A layout of a readable file of the asymmetric picture.
struct BmpLayout {
  const char* name;
  int width;
  int height;
  std::uint16_t bits;
  bool topDown;
  std::size_t gap;  // bytes between the headers and the pixel rows

  BmpOptions options() const {
    BmpOptions o;
    o.bits = bits;
    o.topDown = topDown;
    // The filler is not zero, so a reader that took the gap for pixel rows would pick up 7F
    // samples.
    o.gap = std::string(gap, '\x7F');
    return o;
  }
  // The pixels depend on width and height alone, so two layouts of one size, such as w5_bottom_up
  // and w5_top_down, hold the same picture.
  std::string file() const { return makeBmp(width, height, asymmetricPixels(width, height), options()); }
};

// BMP rows are padded to a multiple of four bytes. At 24 bits a width of 5 takes 15 bytes and 1 of
// padding, 4 takes 12 and none, 1 takes 3 and 1, 2 takes 6 and 2; at 32 bits no width needs
// padding.
inline std::vector<BmpLayout> bmpLayouts() {
  return {{"w5_bottom_up", 5, 3, 24, false, 0},   {"w5_top_down", 5, 3, 24, true, 0},
          {"w4_no_pad", 4, 3, 24, false, 0},      {"w1_three_pad", 1, 3, 24, false, 0},
          {"w2_two_pad", 2, 3, 24, true, 0},      {"bits32", 5, 3, 32, false, 0},
          {"bits32_top_down", 3, 3, 32, true, 0}, {"palette_gap", 5, 3, 24, false, 1024},
          {"v5_header_gap", 3, 3, 32, false, 84}};
}

// Several refused files are this one with a single change, so that change alone must cause the
// refusal.
inline std::string validFile() { return makeBmp(5, 3, asymmetricPixels(5, 3)); }

// Files that must be refused, read as every file is read (openImage): each
// one without resizing any plane. One that does not start with "BM" is no
// BMP file at all.
inline std::vector<BadFile> badBmpFiles() {
  using tint::Refusal;
  std::string wrongMagic = validFile();
  wrongMagic[0] = 'M';
  wrongMagic[1] = 'B';
  // The files of unsupported depth carry all their rows, so the depth is what must be refused and
  // not a missing byte. Here two 8-bit pixels pad to 4 bytes, and two rows make the 8 after the
  // palette.
  std::string bits8 = bmpHeaders(2, 2, 8, 54 + 1024) + std::string(1024 + 8, '\0');
  std::string bits16 = bmpHeaders(2, 2, 16) + std::string(8, '\0');
  // Eight 1-bit pixels are one byte, padded to 4; with the 8 bytes between the headers and offset
  // 62 that makes 12.
  std::string bits1 = bmpHeaders(8, 1, 1, 62) + std::string(12, '\0');
  std::string bits0 = bmpHeaders(2, 2, 0) + std::string(16, '\0');
  std::string oneByteShort = validFile();
  oneByteShort.pop_back();
  std::string offsetPastEnd = bmpHeaders(1, 1, 24, 1000) + std::string(4, '\0');
  std::string offsetTooLate = validFile();
  putU32(offsetTooLate, 10, 55);  // the rows are one byte longer than what follows
  // A row is 180000 bytes, so the rows need 10.8 billion, more than 32 bits can count. The size
  // check has to work in a wider type.
  std::string huge = bmpHeaders(60000, 60000, 24) + std::string(4, '\0');
  std::string hugeTopDown = bmpHeaders(60000, -60000, 32) + std::string(4, '\0');
  // The row size is (2^31 - 1) * 4, which wraps to -4 in signed 32-bit arithmetic and would then
  // seem to fit the file.
  std::string widest = bmpHeaders(std::numeric_limits<std::int32_t>::max(), 1, 32) + std::string(4, '\0');
  std::string negativeWidth = bmpHeaders(-5, 3, 24) + std::string(64, '\0');
  // With no rows there are no pixel bytes to miss, so only a check of the width itself can refuse
  // this one.
  std::string negativeWidthNoRows = bmpHeaders(-5, 0, 24);
  // A negative height means top-down rows, but this one has no positive counterpart in 32 bits, so
  // it must be refused and not negated.
  std::string lowestHeight = bmpHeaders(1, std::numeric_limits<std::int32_t>::min(), 24) + std::string(64, '\0');
  // The signature decides first: an empty file is no image, while "BM" alone is a BMP file with
  // its headers cut short.
  return {
      {{"empty", ""}, Refusal::NotAnImage},
      {{"signature_only", "BM"}, Refusal::TruncatedHeader},
      {{"file_header_only", validFile().substr(0, 14)}, Refusal::TruncatedHeader},
      {{"headers_cut", validFile().substr(0, 53)}, Refusal::TruncatedHeader},
      {{"wrong_magic", wrongMagic}, Refusal::NotAnImage},
      {{"text", "this is not a picture\nat all\n" + std::string(64, 'x')}, Refusal::NotAnImage},
      {{"bits8_palette", bits8}, Refusal::UnsupportedBitDepth},
      {{"bits16", bits16}, Refusal::UnsupportedBitDepth},
      {{"bits1", bits1}, Refusal::UnsupportedBitDepth},
      {{"bits0", bits0}, Refusal::UnsupportedBitDepth},
      {{"rows_one_byte_short", oneByteShort}, Refusal::PixelsOutsideFile},
      {{"offset_past_end", offsetPastEnd}, Refusal::PixelsOutsideFile},
      {{"offset_leaves_rows_short", offsetTooLate}, Refusal::PixelsOutsideFile},
      {{"huge_dimensions", huge}, Refusal::PixelsOutsideFile},
      {{"huge_top_down", hugeTopDown}, Refusal::PixelsOutsideFile},
      {{"widest_row", widest}, Refusal::PixelsOutsideFile},
      {{"negative_width", negativeWidth}, Refusal::BadDimensions},
      {{"negative_width_no_rows", negativeWidthNoRows}, Refusal::BadDimensions},
      {{"lowest_height", lowestHeight}, Refusal::BadDimensions},
  };
}

// Parameter files with the positions each one supplies; every other
// position must keep its value.
struct ParamsCase {
  const char* name;
  std::string content;
  std::vector<std::pair<std::size_t, double>> set;  // positions the file supplies
};

// No case supplies -7, so a position that still holds it was not written.
inline const double kParamsUntouched = -7.0;

inline std::vector<ParamsCase> paramsCases() {
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Gives "10,11,...,19," for 10, with a trailing comma but no line end, so that each case picks
  // its own.
  auto line = [](int first) {
    std::string s;
    for (int t = 0; t < 10; ++t) s += std::to_string(first + t) + ",";
    return s;
  };
  // Line ch supplies channel ch, and its field t goes to position 3t + ch: fullChannel(1, 20) is
  // 20 at 1, 21 at 4, up to 29 at 28.
  auto fullChannel = [](int ch, int first) {
    std::vector<std::pair<std::size_t, double>> v;
    for (int t = 0; t < 10; ++t) v.push_back({tint::coefficientIndex(t, ch), first + t});
    return v;
  };
  auto join = [](std::vector<std::pair<std::size_t, double>> a, const std::vector<std::pair<std::size_t, double>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto all = join(join(fullChannel(0, 10), fullChannel(1, 20)), fullChannel(2, 30));
  // A field that gives no number still counts as a field: in "1, 2 ,x,,5" the 5 is field 4 and
  // lands on position 12. Letters after a number are dropped, but an exponent without digits or a
  // number too large leaves the position alone. Expected not-a-numbers never compare equal, even
  // to themselves, so they need a test of their own.
  return {
      {"crlf", line(10) + "\r\n" + line(20) + "\r\n" + line(30) + "\r\n", all},
      {"lf_only", line(10) + "\n" + line(20) + "\n" + line(30) + "\n", all},
      {"no_final_line_end", line(10) + "\n" + line(20) + "\n" + line(30), all},
      {"fourth_line_ignored", line(10) + "\n" + line(20) + "\n" + line(30) + "\n" + line(90) + "\n", all},
      {"two_lines", line(10) + "\r\n" + line(20) + "\r\n", join(fullChannel(0, 10), fullChannel(1, 20))},
      {"empty_first_line", "\r\n" + line(20) + "\r\n" + line(30) + "\r\n",
       join(fullChannel(1, 20), fullChannel(2, 30))},
      {"twelve_numbers", line(10) + "98,99,\n", fullChannel(0, 10)},
      {"fields_by_position", "1, 2 ,x,,5\n", {{0, 1.0}, {3, 2.0}, {12, 5.0}}},
      {"number_then_letters", "7abc,\n", {{0, 7.0}}},
      {"no_trailing_comma", "1,2,3\n", {{0, 1.0}, {3, 2.0}, {6, 3.0}}},
      {"leading_white_space", " \t4.5e1,\n", {{0, 45.0}}},
      {"signs_and_fractions", "+.5,-5.,1E2,\n", {{0, 0.5}, {3, -5.0}, {6, 100.0}}},
      {"malformed_exponent", "1.5e,2e+,3,\n", {{6, 3.0}}},
      {"overflowing_number", "1e999,2,\n", {{3, 2.0}}},
      {"lone_comma", ",\n,5\n", {{4, 5.0}}},
      {"non_finite_words",
       "inf,-INF,NaN,+Inf,nanx,infinity,-nan,\n",
       {{0, kInf}, {3, -kInf}, {6, kNaN}, {9, kInf}, {12, kNaN}, {15, kInf}, {18, kNaN}}},
      {"not_words", "in,na,-,+,.,e5,\n", {}},
      {"empty_file", "", {}},
      {"binary_junk", std::string("\0\xFF,\x01,9\n", 7), {{6, 9.0}}},
  };
}

// Tables that test the arithmetic's corners: mixed signs and sizes, values
// that overflow, not-a-number, the identity, constants alone.
inline std::vector<std::pair<const char*, tint::CoefficientTable>> cornerTables() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The last two start as zeros because only a few of their positions are set below; the loop
  // fills the other three completely.
  tint::CoefficientTable mixed, huge, tiny, nonFinite{}, constants{};
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    mixed[i] = 0.37 * static_cast<double>(i % 7) - 1.1 + 1e-3 * static_cast<double>(i);
    // Signs alternate within a channel too, as its positions are 3 apart. The exponent reaches 309
    // at position 29, beyond the range of a double, so that entry is itself minus infinity.
    huge[i] = (i % 2 ? -1.0 : 1.0) * std::pow(10.0, 280 + static_cast<double>(i));  // sums overflow
    tiny[i] = (i % 3 ? 1.0 : -1.0) * 1e-300 * static_cast<double>(i + 1);           // products underflow
  }
  // Infinity times a zero sample is not-a-number, so the result of such a channel changes in kind
  // with the pixel.
  nonFinite[tint::coefficientIndex(tint::kR, 0)] = inf;
  nonFinite[tint::coefficientIndex(tint::kG2, 1)] = nan;
  nonFinite[tint::coefficientIndex(tint::kB3, 2)] = -inf;
  nonFinite[tint::coefficientIndex(tint::kConstant, 2)] = 0.5;
  // One constant lies inside the range 0 to 1, one above it and one below.
  constants[tint::coefficientIndex(tint::kConstant, 0)] = 0.5;
  constants[tint::coefficientIndex(tint::kConstant, 1)] = 1.2;
  constants[tint::coefficientIndex(tint::kConstant, 2)] = -0.01;
  return {{"mixed", mixed},
          {"huge", huge},
          {"tiny", tiny},
          {"non-finite", nonFinite},
          {"identity", tint::identityModel()},
          {"constants", constants}};
}

}  // namespace testing_support
