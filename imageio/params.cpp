#include "imageio/params.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <locale>
#include <sstream>

#include "imageio/files.h"

namespace tint {

std::string formatCoefficient(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";

  // to_chars is locale-independent and correctly rounded; it writes at least
  // two exponent digits, and the file wants exactly three.
  char buffer[64];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
  std::string text(buffer, result.ptr);
  const std::size_t e = text.find('e');
  const std::size_t digits = e + 2;  // behind 'e' and the exponent sign
  const std::size_t exponentLength = text.size() - digits;
  if (exponentLength < 3) text.insert(digits, 3 - exponentLength, '0');
  return text;
}

namespace {

// inf or nan at the start of a field, with an optional sign and in any case.
bool parseNonFinite(const std::string& field, double& value) {
  std::size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (field.size() - i < 3) return false;
  std::string word = field.substr(i, 3);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "inf") {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (word == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

}  // namespace

bool parseCoefficient(const std::string& field, double& value) {
  std::istringstream in(field);
  in.imbue(std::locale::classic());
  double parsed = 0.0;
  if (in >> parsed) {
    value = parsed;
    return true;
  }
  return parseNonFinite(field, value);
}

void writeParams(const std::string& fileName, const CoefficientTable& table) {
  std::ofstream out = openOutput(fileName);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    std::string line;
    for (int term = 0; term < kTermCount; ++term) {
      line += formatCoefficient(table[coefficientIndex(term, channel)]);
      line += ',';
    }
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
  }
  finishOutput(out);
}

void readParams(const std::string& fileName, CoefficientTable& table) {
  std::ifstream in = openInput(fileName);
  std::string line;
  for (int channel = 0; channel < kChannelCount && std::getline(in, line); ++channel) {
    if (!line.empty() && line.back() == '\r' && !in.eof()) line.pop_back();
    // A field is a piece ended by a comma, or the piece behind the last comma
    // when it is not empty: an empty line has no field, "," has one.
    std::size_t start = 0;
    for (int term = 0; term < kTermCount; ++term) {
      const std::size_t comma = line.find(',', start);
      if (comma == std::string::npos && start == line.size()) break;
      const std::size_t end = comma == std::string::npos ? line.size() : comma;
      parseCoefficient(line.substr(start, end - start), table[coefficientIndex(term, channel)]);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

}  // namespace tint
