#include "imageio/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace testing_support;
using tint::CoefficientTable;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FormatCoefficient, SixteenDigitsAndAThreeDigitExponent) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0000000000000000e+000"},     {0.0, "0.0000000000000000e+000"},
      {0.5, "5.0000000000000000e-001"},     {0.1, "1.0000000000000001e-001"},
      {-2.5, "-2.5000000000000000e+000"},   {100.25, "1.0025000000000000e+002"},
      {1e-300, "1.0000000000000000e-300"},  {1e300, "1.0000000000000001e+300"},
      {123456789.0, "1.2345678900000000e+008"}, {4.9406564584124654e-324, "4.9406564584124654e-324"},
      {-0.0, "-0.0000000000000000e+000"},   {kInf, "inf"},
      {-kInf, "-inf"},                      {kNaN, "nan"},
      {-kNaN, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(tint::formatCoefficient(c.v), c.text) << c.v;
}

// A locale that writes and reads numbers with a decimal comma, as a user's
// might; the parameter file must not notice it.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class UserLocale : public ::testing::Test {
 protected:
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

CoefficientTable identityTable() {
  CoefficientTable t{};
  t[0] = t[10] = t[20] = 1.0;
  return t;
}

TEST_F(UserLocale, WritesTheIdentityModelByteForByte) {
  ScratchDir dir;
  tint::writeParams(dir.file("p.csv"), identityTable());
  const std::string file = readFile(dir.file("p.csv"));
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
  read.fill(-7.0);
  tint::readParams(dir.file("p.csv"), read);
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(sameBits(read[i], written[i])) << i;
}

TEST(Params, WrittenLinesEndWithCommaCrLfAndNothingFollows) {
  ScratchDir dir;
  CoefficientTable t{};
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
  EXPECT_EQ(file.find('\n'), file.find("\r\n") + 1);
  // Line 1 holds the green output channel: positions 1, 4, ..., 28.
  const std::size_t lineStart = file.find("\r\n") + 2;
  EXPECT_EQ(file.substr(lineStart, 25), "-1.2500000000000000e+000,");
}

struct ReadCase {
  const char* name;
  std::string content;
  std::vector<std::pair<std::size_t, double>> set;  // positions the file supplies
};

const double kUntouched = -7.0;

std::vector<ReadCase> readCases() {
  auto line = [](int first) {
    std::string s;
    for (int t = 0; t < 10; ++t) s += std::to_string(first + t) + ",";
    return s;
  };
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
      {"non_finite_words", "inf,-INF,NaN,+Inf,nanx,infinity,-nan,\n",
       {{0, kInf}, {3, -kInf}, {6, kNaN}, {9, kInf}, {12, kNaN}, {15, kInf}, {18, kNaN}}},
      {"not_words", "in,na,-,+,.,e5,\n", {}},
      {"empty_file", "", {}},
      {"binary_junk", std::string("\0\xFF,\x01,9\n", 7), {{6, 9.0}}},
  };
}

TEST(ReadParams, FieldsSetTheirPositionsAndNothingElse) {
  ScratchDir dir;
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("p.csv"), c.content);
    CoefficientTable table;
    table.fill(kUntouched);
    tint::readParams(dir.file("p.csv"), table);
    CoefficientTable want;
    want.fill(kUntouched);
    for (const auto& [position, value] : c.set) want[position] = value;
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_TRUE(sameBits(table[i], want[i])) << "position " << i;
  }
}

TEST(ReadParams, RefusesNamesThatAreNotReadableFilesAndLeavesTheTable) {
  ScratchDir dir;
  for (const std::string& name : {dir.file("missing.csv"), std::string(), dir.path().string()}) {
    SCOPED_TRACE(name);
    CoefficientTable table;
    table.fill(kUntouched);
    EXPECT_ANY_THROW(tint::readParams(name, table));
    for (double v : table) EXPECT_EQ(v, kUntouched);
  }
}

TEST(WriteParams, FailuresThrow) {
  ScratchDir dir;
  const CoefficientTable t = identityTable();
  EXPECT_ANY_THROW(tint::writeParams(dir.file("no/such/p.csv"), t));
  EXPECT_ANY_THROW(tint::writeParams(dir.path().string(), t));
  EXPECT_ANY_THROW(tint::writeParams("", t));
  if (fs::exists("/dev/full")) {
    EXPECT_ANY_THROW(tint::writeParams("/dev/full", t));
  }
}

}  // namespace
