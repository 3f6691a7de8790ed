// The manual pages' sentences on the image formats, made from the table of
// formats (image/formats.h), as CMake settings that the pages' templates
// take (configure_page.cmake):
//
//   formats_text FILE
//
// writes into FILE one set() a sentence, in roff: names in the text's font,
// extensions in italics.
#include <cstdio>
#include <string>
#include <vector>

#include "image/formats.h"

namespace {

using tint::ImageFormat;

// "a, b and c", or with another conjunction; "a; b; c" with "; " as the
// conjunction, or "a, b, c" with ", ".
std::string list(const std::vector<std::string>& parts, const std::string& conjunction) {
  // A separator already carries its own space and goes between all parts, the last two included,
  // while a word stands only before the last part. No parts give an empty string, and one part
  // comes back unchanged.
  const bool separator = conjunction == ", " || conjunction == "; ";
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // With the parts a, b, c and the word "or", i = 1 adds ", " and i = 2, the last, adds " or ",
    // giving "a, b or c". With two parts i = 1 is already the last, so no comma appears.
    if (i > 0) text += separator ? conjunction : i + 1 == parts.size() ? " " + conjunction + " " : ", ";
    text += parts[i];
  }
  return text;
}

// \fI switches roff to italics and \fR back to roman. The backslashes are single in the string
// itself; quoted() doubles them for CMake, which undoes that when it reads the file.
std::string italic(std::string_view text) { return "\\fI" + std::string(text) + "\\fR"; }

// The names keep the table's order. A plain function pointer is enough for pick as long as the
// lambdas passed from main capture nothing.
std::vector<std::string> names(bool (*pick)(const ImageFormat&)) {
  std::vector<std::string> out;
  for (const ImageFormat* format : tint::imageFormats()) {
    if (pick(*format)) out.emplace_back(format->name);
  }
  return out;
}

// A CMake string: quotes and backslashes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: formats_text FILE\n");
    return 2;
  }
  // The table's first format stands for every output name whose extension matches no other format,
  // so the table must not be empty.
  const ImageFormat& other = *tint::imageFormats().front();
  std::vector<std::string> reads, whole, written, extensions, sides;
  for (const ImageFormat* format : tint::imageFormats()) {
    reads.emplace_back(format->reads);
    // Formats with no such text are skipped, since an empty part would leave a stray comma in the
    // joined sentence.
    if (!format->heldWhole.empty()) whole.emplace_back(format->heldWhole);
    std::vector<std::string> own;
    for (const std::string_view e : tint::extensionsOf(*format)) {
      own.push_back(italic(e));
      // The first format's extensions stay out of both this list and the written one; its own
      // clause, "any other name", covers them.
      if (format != &other) extensions.push_back(italic(e));
    }
    if (format != &other) written.push_back(list(own, "or") + " " + std::string(format->writes));
    sides.push_back(std::string(format->name) + " " + std::to_string(format->limits.largestSide));
  }
  const auto all = [](const ImageFormat&) { return true; };
  const auto deep = [](const ImageFormat& f) { return f.limits.sixteenBits; };
  const auto shallow = [](const ImageFormat& f) { return !f.limits.sixteenBits; };
  const auto alpha = [](const ImageFormat& f) { return f.limits.alpha; };
  const auto noAlpha = [](const ImageFormat& f) { return !f.limits.alpha; };
  const auto profile = [](const ImageFormat& f) { return f.limits.largestProfile > 0; };
  // A smallest side above 0 means the format cannot hold an image without pixels.
  const auto nonEmpty = [](const ImageFormat& f) { return f.limits.smallestSide > 0; };

  const std::vector<std::pair<const char*, std::string>> settings = {
      {"TINT_FORMAT_NAMES", list(names(all), "or")},
      {"TINT_FORMATS_READ", "A " + list(names(all), "or") +
                                " file, recognised by its first bytes whatever its name: " + list(reads, "; ") + "."},
      {"TINT_FORMATS_HELD_WHOLE", list(whole, "and")},
      {"TINT_FORMATS_WRITTEN", "The format of the output name's extension, in any case: " + list(written, ", ") +
                                   "; any other name " + std::string(other.writes) + "."},
      {"TINT_FORMATS_KEPT", "A 16-bit input gives 16-bit samples in " + list(names(deep), "and") + ", 8-bit ones in " +
                                list(names(shallow), "and") + "; an alpha channel is copied unchanged into " +
                                list(names(alpha), "and") + " and left out of " + list(names(noAlpha), "and") +
                                "; an ICC profile of the input is embedded unchanged in " +
                                list(names(profile), "and") + " outputs."},
      {"TINT_FORMATS_LIMITS", "an image wider or higher than its format holds (" + list(sides, "and") +
                                  " pixels a side), or without pixels in " + list(names(nonEmpty), "or")},
      {"TINT_OUTPUT_EXTENSIONS", list(extensions, "or")},
      {"TINT_SIXTEEN_BIT_FORMATS", list(names(deep), "and")},
  };
  // Opened only once all the texts are built; "w" empties a file that is already there.
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  for (const auto& [name, text] : settings) std::fprintf(out, "set(%s %s)\n", name, quoted(text).c_str());
  // fclose writes out what is still buffered, so a failure there also ends in exit status 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
