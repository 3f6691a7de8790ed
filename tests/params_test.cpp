#include "imageio/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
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
  return tint::identityModel();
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
    for (const auto& [position, value] : c.set) want[position] = value;
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_TRUE(sameBits(table[i], want[i])) << "position " << i;
  }
}

TEST(ReadParams, RefusesNamesThatAreNotReadableFilesAndLeavesTheTable) {
  ScratchDir dir;
  for (const std::string& name : {dir.file("missing.csv"), std::string(), dir.path().string()}) {
    SCOPED_TRACE(name);
    CoefficientTable table;
    table.fill(kParamsUntouched);
    EXPECT_ANY_THROW(tint::readParams(name, table));
    for (double v : table) EXPECT_EQ(v, kParamsUntouched);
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
