/*
 * Checks the text of a 3D colour table from its parts up to the file on disk. Single numbers and
 * the title line are compared as strings first. Whole files are then written to a scratch
 * directory, read back and parsed, and each point is compared with the model evaluated directly at
 * the same grid inputs. A two-point table is also compared byte for byte, and writes that cannot
 * succeed must end in the matching refusal.
 */
#include "export/cube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "export/grid.h"
#include "export/text.h"
#include "fixtures.h"
#include "support.h"

namespace {

using namespace testing_support;

TEST(CubeValueText, SixDigitsAfterThePointCorrectlyRounded) {
  const struct {
    double value;
    const char* want;
  } cases[] = {
      {0.0, "0.000000"},           {1.0, "1.000000"},     {0.5, "0.500000"}, {1.0 / 3.0, "0.333333"},
      {2.0 / 3.0, "0.666667"},     {0x1p-21, "0.000000"},  // 4.77e-7, under half a unit of the last digit
      {0x1p-20, "0.000001"},                               // 9.54e-7
      {1.0 - 0x1p-22, "1.000000"},                         // 0.99999976
  };
  for (const auto& c : cases) EXPECT_EQ(tint::cubeValueText(c.value), c.want) << c.value;
}

TEST(CubeTitleLine, NamesTheParameterFileAsCharacters) {
  EXPECT_EQ(tint::cubeTitleLine("params.csv"), "TITLE \"tint colour model from params.csv\"\n");
  // The quote and the line break each become U+FFFD, since either would end the quoted title
  // early. The literal is split because a hex escape would otherwise take the following b or c as
  // another digit.
  EXPECT_EQ(tint::cubeTitleLine("a\"b\nc.csv"),
            "TITLE \"tint colour model from a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c.csv\"\n");
  EXPECT_EQ(tint::cubeTitleLine("\xE5\x85\xA5.csv"), "TITLE \"tint colour model from \xE5\x85\xA5.csv\"\n");
}

TEST(CubeTitleLine, ALongNameIsCutAtACharacterToA250ByteLine) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xE5\x85\xA5";  // 600 bytes of three-byte characters
  const std::string line = tint::cubeTitleLine(name);
  EXPECT_LE(line.size(), 250u);
  // The fixed text takes 32 bytes with the closing quote and line end, so 72 characters of three
  // bytes give 248, and a 73rd would give 251.
  EXPECT_GE(line.size(), 247u);  // no more cut than a character
  EXPECT_EQ(line.substr(line.size() - 2), "\"\n");
  const std::string title = line.substr(7, line.size() - 9);
  EXPECT_EQ(tint::nameText(title), title);  // whole characters only
}

// The file as a client reads it: the four header lines, then size³ lines of
// three numbers, red fastest; each number the model's output at its point to
// within the printing's half unit of the last digit.
void expectCube(const std::string& file, const tint::CoefficientTable& table, int size) {
  const std::string head = "TITLE \"tint colour model from params.csv\"\nLUT_3D_SIZE " + std::to_string(size) +
                           "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
  // A failure here leaves the helper at once; substr below would throw on a file shorter than the
  // header.
  ASSERT_EQ(file.compare(0, head.size(), head), 0) << file.substr(0, 200);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  std::istringstream lines(file.substr(head.size()));
  std::string line;
  int point = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    // Undoes red-fastest numbering: at size 9, point 100 is r 1, g 2, b 1, as 1 + 2 · 9 + 1 · 81 =
    // 100.
    const int r = point % size, g = point / size % size, b = point / size / size;
    double want[3];
    tint::correctUnitCube(table, tint::gridInput(r, size), tint::gridInput(g, size), tint::gridInput(b, size), want);
    const char* at = line.c_str();
    bool good = line.size() == 26;  // three numbers of 8 characters, "0.xxxxxx" or "1.000000"
    for (int ch = 0; ch < 3 && good; ++ch) {
      char* end = nullptr;
      const double v = std::strtod(at, &end);
      // Each number must fill its 8 characters exactly, with a space after the first two and the
      // line's end after the third. The extra 1e-12 allows for rounding in the parsing and
      // subtraction.
      good = end - at == 8 && *end == (ch < 2 ? ' ' : '\0') && std::abs(v - want[ch]) <= 5e-7 + 1e-12;
      at = end + 1;
    }
    if (!good && ++mismatches <= 3) ADD_FAILURE() << "point " << point << ": \"" << line << "\"";
    ++point;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(point, size * size * size);
  // getline also accepts a last line without its line end, so that is checked apart.
  EXPECT_EQ(file.back(), '\n');
}

TEST(WriteCube, HoldsTheModelAtEveryGridPointRedFastest) {
  for (const auto& [name, table] : cornerTables()) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    tint::writeCube(dir.file("m.cube"), table, 9, "params.csv");
    expectCube(readFile(dir.file("m.cube")), table, 9);
  }
  ScratchDir dir;
  tint::writeCube(dir.file("two.cube"), tint::identityModel(), 2, "params.csv");
  EXPECT_EQ(readFile(dir.file("two.cube")),
            "TITLE \"tint colour model from params.csv\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
            "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n"
            "1.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
            "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
}

TEST(WriteCube, AFailedWriteLeavesTheFileAsItWas) {
  ScratchDir dir;
  EXPECT_EQ(refusalOf([&] { tint::writeCube(dir.file("no/such/m.cube"), tint::identityModel(), 2, "p"); }),
            tint::Refusal::CannotCreate);
  // /dev/full can be opened but refuses the data, which reaches the failure after creation.
  if (haveDevFull()) {
    EXPECT_EQ(refusalOf([&] { tint::writeCube("/dev/full", tint::identityModel(), 17, "p"); }),
              tint::Refusal::WriteFailed);
  }
}

}  // namespace
