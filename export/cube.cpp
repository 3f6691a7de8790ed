#include "export/cube.h"

#include <charconv>
#include <system_error>

#include "export/grid.h"
#include "export/text.h"
#include "platform/output.h"

namespace tint {

namespace {

// Appends the value's text (cubeValueText) to a line; returns its end.
char* appendValue(char* at, char* end, double value) {
  return std::to_chars(at, end, value, std::chars_format::fixed, 6).ptr;
}

// The title's most bytes: the line's 250 less the keyword, the blank, the
// quotes and the line end.
constexpr std::size_t kLongestTitle = 250 - 9;

}  // namespace

std::string cubeValueText(double value) {
  char text[400];
  return std::string(text, appendValue(text, text + sizeof text, value));
}

std::string cubeTitleLine(const std::string& parametersName) {
  std::string title = "tint colour model from " + nameText(parametersName);
  for (std::size_t quote; (quote = title.find('"')) != std::string::npos;) title.replace(quote, 1, "\xEF\xBF\xBD");
  if (title.size() > kLongestTitle) {
    // Cut before the character that would pass the limit: back from it over
    // continuation bytes to the byte that starts it.
    std::size_t cut = kLongestTitle;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title.resize(cut);
  }
  return "TITLE \"" + title + "\"\n";
}

void writeCube(const std::string& fileName, const CoefficientTable& table, int size,
               const std::string& parametersName) {
  OutputFile out(fileName);
  const std::string head =
      cubeTitleLine(parametersName) + "LUT_3D_SIZE " + std::to_string(size) + "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
  out.write(head.data(), head.size());
  forEachGridPoint(table, size, [&](const double* rgb) {
    // Every value lies in 0..1: at most "1.000000", 8 characters.
    char line[3 * 9];
    char* at = line;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      at = appendValue(at, line + sizeof line, rgb[ch]);
      *at++ = ch + 1 < kChannelCount ? ' ' : '\n';
    }
    out.write(line, static_cast<std::size_t>(at - line));
  });
  out.commit();
}

}  // namespace tint
