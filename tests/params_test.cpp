/*
 * Checks the text form of a coefficient table in both directions, from single numbers
 * (formatCoefficient, parseCoefficient) up to whole files (writeParams, readParams). A file has
 * three lines of ten fields, and field f of line n, both counted from 0, belongs to table position
 * 3 * f + n. Tables are filled with a marker value before reading, so a position that no field set
 * can be told from one that was. Values are compared by bits where signed zeros and NaN matter.
 * The number parser is also held against a plain stream extraction of the whole field, which
 * serves as the reference.
 */
#include "model/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

using namespace testing_support;
using tint::CoefficientTable;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Stricter than ==, which takes 0.0 and -0.0 for equal, and looser for NaN, which == never
// matches: two NaNs count as the same whatever their sign or payload.
bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// One digit before the point and sixteen after it make 17 significant digits, enough to bring any
// double back exactly. That is why 0.1 shows a final 1. The sign of a NaN is dropped, while those
// of infinity and zero are kept.
TEST(FormatCoefficient, SixteenDigitsAndAThreeDigitExponent) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0000000000000000e+000"},
      {0.0, "0.0000000000000000e+000"},
      {0.5, "5.0000000000000000e-001"},
      {0.1, "1.0000000000000001e-001"},
      {-2.5, "-2.5000000000000000e+000"},
      {100.25, "1.0025000000000000e+002"},
      {1e-300, "1.0000000000000000e-300"},
      {1e300, "1.0000000000000001e+300"},
      {123456789.0, "1.2345678900000000e+008"},
      {4.9406564584124654e-324, "4.9406564584124654e-324"},
      {-0.0, "-0.0000000000000000e+000"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "nan"},
      {-kNaN, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(tint::formatCoefficient(c.v), c.text) << c.v;
}

// A locale that writes and reads numbers with a decimal comma, as a user's
// might; the parameter file must not notice it.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the character with value 3, not the digit: groups of three. A stream using
  // this locale would write 2000.25 as 2.000,25.
  std::string do_grouping() const override { return "\3"; }
};

class UserLocale : public ::testing::Test {
 protected:
  // Streams take the global locale when they are constructed, so it must be in place before the
  // test body runs. The new locale owns the CommaPoint facet and deletes it. The previous locale
  // is kept for TearDown, as the setting would otherwise carry over into later tests.
  void SetUp() override { saved_ = std::locale::global(std::locale(std::locale::classic(), new CommaPoint)); }
  void TearDown() override { std::locale::global(saved_); }
  std::locale saved_;
};

std::string identityFile() {
  const std::string one = "1.0000000000000000e+000,";
  const std::string zero = "0.0000000000000000e+000,";
  std::string file;
  for (int ch = 0; ch < 3; ++ch) {
    for (int t = 0; t < 10; ++t) file += t == 3 * ch ? one : zero;
    file += "\r\n";
  }
  return file;
}

CoefficientTable identityTable() { return tint::identityModel(); }

TEST_F(UserLocale, WritesTheIdentityModelByteForByte) {
  ScratchDir dir;
  tint::writeParams(dir.file("p.csv"), identityTable());
  const std::string file = readFile(dir.file("p.csv"));
  // Each field takes 24 characters with its comma, so a line is 10 * 24 + 2 = 242 and three lines
  // are 726.
  EXPECT_EQ(file.size(), 726u);
  EXPECT_EQ(file, identityFile());
}

TEST_F(UserLocale, ReadsDecimalPointsWhateverTheUserLocale) {
  ScratchDir dir;
  writeFile(dir.file("p.csv"), "1.5,2000.25,-3e-2,\r\n");
  CoefficientTable t{};
  tint::readParams(dir.file("p.csv"), t);
  EXPECT_EQ(t[0], 1.5);
  EXPECT_EQ(t[3], 2000.25);
  EXPECT_EQ(t[6], -3e-2);
}

TEST(Params, RoundTripsEveryValueExactlyNonFiniteIncluded) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-320, 300);
  CoefficientTable written{};
  // ldexp scales by powers of two, so the factor runs from 2^-320 (about 5e-97) to 2^300 (about
  // 2e90), well inside the range of a double. The extreme values come from the positions set by
  // hand below.
  for (double& v : written) v = std::ldexp(mantissa(random), exponent(random));
  written[4] = kInf;
  written[5] = -kInf;
  written[6] = kNaN;
  written[7] = -0.0;
  written[8] = std::numeric_limits<double>::denorm_min();
  written[9] = std::numeric_limits<double>::max();
  ScratchDir dir;
  tint::writeParams(dir.file("p.csv"), written);
  CoefficientTable read;
  // A field that was skipped in reading would leave -7 behind and fail the comparison; a zeroed
  // table could hide that.
  read.fill(-7.0);
  tint::readParams(dir.file("p.csv"), read);
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(sameBits(read[i], written[i])) << i;
}

TEST(Params, WrittenLinesEndWithCommaCrLfAndNothingFollows) {
  ScratchDir dir;
  CoefficientTable t{};
  // Every position gets its own value, -1.25 at position 1 for instance, so fields written in the
  // wrong order cannot go unnoticed.
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = -static_cast<double>(i) - 0.25;
  tint::writeParams(dir.file("p.csv"), t);
  const std::string file = readFile(dir.file("p.csv"));
  std::size_t crlf = 0;
  for (std::size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 2)) {
    ++crlf;
    EXPECT_EQ(file[at - 1], ',');
  }
  EXPECT_EQ(crlf, 3u);
  EXPECT_EQ(file.substr(file.size() - 3), ",\r\n");
  // The first line feed in the file must be the one in the first CR LF pair, so no bare one comes
  // before it.
  EXPECT_EQ(file.find('\n'), file.find("\r\n") + 1);
  // Line 1 holds the green output channel: positions 1, 4, ..., 28.
  const std::size_t lineStart = file.find("\r\n") + 2;
  // With the minus sign a field is 25 characters long, comma included.
  EXPECT_EQ(file.substr(lineStart, 25), "-1.2500000000000000e+000,");
}

TEST(ReadParams, FieldsSetTheirPositionsAndNothingElse) {
  ScratchDir dir;
  for (const ParamsCase& c : paramsCases()) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("p.csv"), c.content);
    CoefficientTable table;
    table.fill(kParamsUntouched);
    tint::readParams(dir.file("p.csv"), table);
    CoefficientTable want;
    want.fill(kParamsUntouched);
    // The expected table starts from the same marker, so a value stored at a position the case
    // does not list fails as surely as a wrong value.
    for (const auto& [position, value] : c.set) want[position] = value;
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_TRUE(sameBits(table[i], want[i])) << "position " << i;
  }
}

CoefficientTable readBack(const ScratchDir& dir, const std::string& content) {
  writeFile(dir.file("p.csv"), content);
  CoefficientTable table;
  table.fill(kParamsUntouched);
  tint::readParams(dir.file("p.csv"), table);
  return table;
}

TEST(ReadParams, AUtf8ByteOrderMarkAtTheStartIsSkipped) {
  // As spreadsheet programs save CSV: the same model as without the mark.
  ScratchDir dir;
  const std::string mark = "\xEF\xBB\xBF";
  std::vector<std::pair<const char*, std::string>> files = {{"written", identityFile()}};
  for (const ParamsCase& c : paramsCases()) files.emplace_back(c.name, c.content);
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const CoefficientTable plain = readBack(dir, content);
    // The two readings are compared with each other, not with listed values; what the contents
    // themselves should give is checked in the test before.
    const CoefficientTable marked = readBack(dir, mark + content);
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(sameBits(marked[i], plain[i])) << "position " << i;
  }
}

TEST(ReadParams, BytesLikeAByteOrderMarkAnywhereElseAreAFieldsOwn) {
  // Only the three bytes, and only at the very start; a part of them is
  // kept, and a field that starts with them holds no number.
  ScratchDir dir;
  // In "two marks" the first mark is skipped and the second stays in field 0, which then holds no
  // number: position 0 keeps the marker and the 2 goes to position 3. The literals are split
  // before a digit because a \x escape takes in all the hexadecimal digits that follow it.
  const struct {
    const char* name;
    std::string content;
    std::vector<std::pair<std::size_t, double>> set;
  } cases[] = {
      {"two marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "1,2,\n",
       {{3, 2.0}}},
      {"the first two bytes",
       "\xEF\xBB"
       "1,2,\n",
       {{3, 2.0}}},
      {"the first byte, then a comma", "\xEF,2,\n", {{3, 2.0}}},
      {"the first two bytes, then a line end", "\xEF\xBB\n5,\n", {{1, 5.0}}},
      {"the first byte alone", "\xEF", {}},
      {"at the start of the second line",
       "1,\n\xEF\xBB\xBF"
       "2,3,\n",
       {{0, 1.0}, {4, 3.0}}},
      {"after white space",
       " \xEF\xBB\xBF"
       "1,2,\n",
       {{3, 2.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CoefficientTable table = readBack(dir, c.content);
    CoefficientTable want;
    want.fill(kParamsUntouched);
    for (const auto& [position, value] : c.set) want[position] = value;
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_TRUE(sameBits(table[i], want[i])) << "position " << i;
  }
}

TEST(ReadParams, RefusesNamesThatAreNotReadableFilesAndLeavesTheTable) {
  ScratchDir dir;
  // A folder has a reason of its own when reading; writing to one, in the next test, gives the
  // general CannotCreate.
  const std::pair<std::string, tint::Refusal> names[] = {{dir.file("missing.csv"), tint::Refusal::CannotOpen},
                                                         {std::string(), tint::Refusal::CannotOpen},
                                                         {dir.path().string(), tint::Refusal::IsDirectory}};
  for (const auto& [fileName, reason] : names) {
    SCOPED_TRACE(fileName);
    const std::string& name = fileName;  // a lambda takes no structured binding before C++20
    CoefficientTable table;
    table.fill(kParamsUntouched);
    EXPECT_EQ(refusalOf([&] { tint::readParams(name, table); }), reason);
    // A refusal must come before anything is stored, so the caller's table is still whole after
    // the exception.
    for (double v : table) EXPECT_EQ(v, kParamsUntouched);
  }
}

TEST(WriteParams, FailuresThrow) {
  ScratchDir dir;
  const CoefficientTable t = identityTable();
  EXPECT_EQ(refusalOf([&] { tint::writeParams(dir.file("no/such/p.csv"), t); }), tint::Refusal::CannotCreate);
  EXPECT_EQ(refusalOf([&] { tint::writeParams(dir.path().string(), t); }), tint::Refusal::CannotCreate);
  EXPECT_EQ(refusalOf([&] { tint::writeParams("", t); }), tint::Refusal::CannotCreate);
  // On Linux this device opens normally and fails each write for lack of space, which gives a
  // failure after creation has succeeded. Systems without it pass over the check.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(refusalOf([&] { tint::writeParams("/dev/full", t); }), tint::Refusal::WriteFailed);
  }
}

}  // namespace

namespace {

// A field as the formatted extraction of a double reads it whole, with the
// inf and nan words as the fallback: the meaning the field reader keeps
// while holding only a bounded part of the field.
bool wholeFieldReading(const std::string& field, double& value) {
  std::istringstream in(field);
  // A new stream starts with the global locale, which may use a decimal comma; the reference must
  // read points.
  in.imbue(std::locale::classic());
  double parsed = 0.0;
  // A failed extraction still stores something, zero or an extreme value on overflow, so it goes
  // into a local variable and value stays as the caller left it.
  if (in >> parsed) {
    value = parsed;
    return true;
  }
  std::size_t i = field.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return false;
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
  // Three characters are enough: "infinity" and "NaNx" are accepted by their beginnings, while
  // "in" gives a shorter word and matches neither. After a lone sign i equals the length, for
  // which substr returns an empty string.
  std::string word = field.substr(i, 3);
  // tolower is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "inf") value = negative ? -kInf : kInf;
  if (word == "nan") value = kNaN;
  return word == "inf" || word == "nan";
}

void expectSameReading(const std::string& field) {
  // Both start from the same odd value: when a field is rejected, the final comparison also shows
  // whether the parser left its output alone.
  double want = -7.0, got = -7.0;
  const bool wantOk = wholeFieldReading(field, want);
  const bool gotOk = tint::parseCoefficient(field, got);
  // Some fields run to a million characters, so the failure message shows only their two ends.
  const std::string shown = field.size() > 80 ? field.substr(0, 40) + "…" + field.substr(field.size() - 40) : field;
  ASSERT_EQ(gotOk, wantOk) << "field '" << shown << "' (" << field.size() << " characters)";
  ASSERT_TRUE(sameBits(got, want)) << "field '" << shown << "': " << got << " against " << want;
}

}  // namespace

TEST(ParseCoefficient, ReadsEveryFieldAsTheWholeFieldExtractionDoes) {
  const std::string digits800(800, '7');
  // No results are listed, since the reference reading supplies them. The long fields prevent
  // judging by a part: a 1 with 400 zeros and e-400 is exactly 1, although its integer digits
  // alone exceed the largest double.
  const std::vector<std::string> fields = {
      "",
      " ",
      "\t\r",
      "+",
      "-",
      ".",
      "-.",
      "e5",
      ".e5",
      "0e",
      "0e+",
      "00e",
      "-0",
      "0.",
      "0.e5",
      "00.",
      "0000e1",
      "1e",
      "1e+",
      "1e-3x",
      "1.5e",
      "5..",
      "1e5.3",
      "1e5e3",
      "+-1",
      "1,5",
      "0x10",
      "  \t5",
      "\r5",
      "5\r",
      "7abc",
      ".5",
      "-.5e-3",
      "1E+05",
      "1e400",
      "-1e400",
      "1e-400",
      "4.9e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "inf",
      "-INF",
      "+nan",
      "NaNx",
      "in",
      "-i",
      "infinity",
      "1.0000000000000000e+000",
      "-2.5000000000000000e+000",
      "1.0000000000000001e-001",
      "1e99999999999999999999",
      "1e-99999999999999999999",
      std::string(1000000, '0') + "1.5",        // a million leading zeros
      "0." + std::string(1000000, '0') + "15",  // far below the smallest double
      "1" + std::string(400, '0') + "e-400",    // many integer digits scaled back
      "0." + std::string(300, '0') + "1e301",
      // Halfway between two doubles to 800 digits, then a deciding digit far out.
      "9007199254740993" + std::string(900, '0'),
      "9007199254740993" + std::string(900, '0') + "1",
      "0.5" + digits800 + "e-320",
      "1." + digits800 + "5" + std::string(100, '9'),
  };
  for (const std::string& f : fields) expectSameReading(f);

  // Exactly halfway between two neighbouring doubles, written out in full
  // (hundreds of digits for the smallest ones), and a hair above and below:
  // only all the digits decide which way such a field rounds.
  if (std::numeric_limits<long double>::digits >= 64) {
    for (const double d :
         {1.0, 0.1, 3.0e300, 5 * std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min()}) {
      // The cast comes before the addition so that the sum is formed in long double. The midpoint
      // of two neighbouring doubles needs one bit more than a double's 53, which 64 bits hold
      // exactly.
      const long double half = (static_cast<long double>(d) + std::nextafter(d, kInf)) / 2;
      char text[1500];
      // 1100 decimals print each midpoint without rounding, as the longest of them has fewer than
      // 800 significant digits.
      std::snprintf(text, sizeof text, "%.1100Le", half);
      std::string exact = text;
      const std::size_t e = exact.find('e');
      std::string mantissa = exact.substr(0, e);
      while (mantissa.back() == '0') mantissa.pop_back();
      const std::string exponent = exact.substr(e);
      ASSERT_GT(mantissa.size(), 20u) << "needs more than a few digits to round right";
      expectSameReading(mantissa + exponent);
      expectSameReading(mantissa + "0000001" + exponent);
      std::string below = mantissa;
      // With the trailing zeros gone the last digit is at least 1, so lowering it needs no borrow:
      // a mantissa ending in 125 becomes 124, and the nines added after it bring the value just
      // under the midpoint.
      below.back() = static_cast<char>(below.back() - 1);
      expectSameReading(below + "9999999" + exponent);
    }
  }

  // And any short field made of the characters that matter.
  const std::string alphabet = "0123456789..eE+- xainfNAI,";
  // The fixed seed and the plain remainders give the same fields with every standard library, as
  // the engine's sequence is laid down by the standard and those of the distributions are not.
  std::mt19937 random(11);
  for (int n = 0; n < 200000; ++n) {
    // Lengths run from 0 to 8, so the empty field turns up too.
    std::string f(random() % 9, ' ');
    for (char& c : f) c = alphabet[random() % (alphabet.size() - 1)];  // no comma: it ends a field
    expectSameReading(f);
  }
}
