/*
 * Answers questions about image formats by walking one static table of record pointers, so a
 * lookup and a help sentence cannot disagree about which formats exist. Content lookup, extension
 * lookup and name lookup each return the first record that matches, which makes the table's order
 * part of the result. The text functions collect strings from the records and pass them through
 * one joining helper. The front record has a double role: it is the fallback for output names, and
 * the help texts describe it last, apart from the others.
 */
#include "image/formats.h"

#include <cctype>

#include "image/bmp.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/tiff.h"
#include "image/webp.h"

namespace tint {

const std::vector<const ImageFormat*>& imageFormats() {
  // The table. The first is written under any name that asks for no other.
  static const std::vector<const ImageFormat*> formats = {
      &kBmpFormat, &kPngFormat, &kTiffFormat, &kJpegFormat, &kWebpFormat,
  };
  return formats;
}

namespace {

// Compares bytes from the end of the name, folding case on both sides. An empty extension matches
// every name.
bool endsWith(const std::string& name, std::string_view extension) {
  // Without this test the unsigned subtraction below would wrap around for a name shorter than the
  // extension.
  if (name.size() < extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char of a UTF-8 name can be,
    // hence the cast.
    const auto c = static_cast<unsigned char>(name[name.size() - extension.size() + i]);
    if (std::tolower(c) != std::tolower(static_cast<unsigned char>(extension[i]))) return false;
  }
  return true;
}

// "a, b, c or d".
std::string joined(const std::vector<std::string>& parts, std::string_view separator, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // With three parts, i = 1 takes the separator and i = 2 takes the last one; with two parts
    // only the last one is used, and with one part neither.
    if (i > 0) text += i + 1 == parts.size() ? last : separator;
    text += parts[i];
  }
  return text;
}

std::string withConjunction(const std::vector<std::string>& parts, std::string_view conjunction) {
  return joined(parts, ", ", " " + std::string(conjunction) + " ");
}

// The extensions of a format as a reader is told them: ".tif or .tiff".
std::string extensionsText(const ImageFormat& format) {
  std::vector<std::string> parts;
  for (const std::string_view e : extensionsOf(format)) parts.emplace_back(e);
  return withConjunction(parts, "or");
}

}  // namespace

// The views point into the record's own text and are valid only as long as it is. Extensions must
// be parted by exactly one space: a leading or doubled space would yield an empty extension, which
// endsWith finds in every name.
std::vector<std::string_view> extensionsOf(const ImageFormat& format) {
  std::vector<std::string_view> list;
  std::string_view rest = format.extensions;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    // With no space left, the count is npos and substr takes all that remains.
    list.push_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return list;
}

const ImageFormat* formatOfContent(const std::uint8_t* bytes, std::size_t count) {
  for (const ImageFormat* format : imageFormats()) {
    if (format->recognises(bytes, count)) return format;
  }
  return nullptr;
}

const ImageFormat& outputFormatOf(const std::string& fileName) {
  for (const ImageFormat* format : imageFormats()) {
    for (const std::string_view extension : extensionsOf(*format)) {
      // The whole ending is compared, so "a.tiff" does not match ".tif" and needs its own entry.
      if (endsWith(fileName, extension)) return *format;
    }
  }
  return *imageFormats().front();
}

const ImageFormat* formatNamed(std::string_view name) {
  for (const ImageFormat* format : imageFormats()) {
    if (format->name == name) return format;
  }
  return nullptr;
}

std::string formatNames(std::string_view conjunction, bool (*pick)(const ImageFormat&)) {
  std::vector<std::string> names;
  for (const ImageFormat* format : imageFormats()) {
    if (pick == nullptr || pick(*format)) names.emplace_back(format->name);
  }
  return withConjunction(names, conjunction);
}

std::string notAnImageText() { return "not a " + formatNames() + " file"; }

std::string readingHelp() {
  std::vector<std::string> names;
  for (const ImageFormat* format : imageFormats()) {
    std::string name(format->name);
    if (!format->readNote.empty()) name += " (" + std::string(format->readNote) + ")";
    names.push_back(name);
  }
  return "Images are read by their content: " + withConjunction(names, "or") + ", of 8 or 16 bits a sample (" +
         formatNames("and", [](const ImageFormat& f) { return f.readsSixteenBits; }) + ").";
}

std::string outputNamesHelp() {
  std::vector<std::string> names;
  const ImageFormat& other = *imageFormats().front();
  for (const ImageFormat* format : imageFormats()) {
    // Records are told apart by address, which works because the table holds pointers to the
    // single records.
    if (format != &other) names.push_back(extensionsText(*format));
  }
  // Commas alone join the formats here, since an entry may already contain "or", as in ".tif or
  // .tiff".
  return joined(names, ", ", ", ") + "; any other name a " + std::string(other.writeNote) + " " +
         std::string(other.name);
}

std::string keptHelp() {
  const std::string deep = formatNames("and", [](const ImageFormat& f) { return f.limits.sixteenBits; });
  const std::string alpha = formatNames("and", [](const ImageFormat& f) { return f.limits.alpha; });
  // A size limit of 0 means the format stores no profile, so it drops out of this list.
  const std::string profile = formatNames("and", [](const ImageFormat& f) { return f.limits.largestProfile > 0; });
  return deep + " outputs keep 16-bit samples; " + alpha + " outputs keep alpha; " + profile +
         " outputs keep an ICC profile.";
}

std::string writingHelp() {
  std::vector<std::string> names;
  const ImageFormat& other = *imageFormats().front();
  for (const ImageFormat* format : imageFormats()) {
    if (format == &other) continue;
    std::string name = extensionsText(*format);
    if (!format->writeNote.empty()) name += " (" + std::string(format->writeNote) + ")";
    names.push_back(name);
  }
  return "The output's format is that of its name's extension: " + joined(names, ", ", ", ") + "; any other name a " +
         std::string(other.writeNote) + " " + std::string(other.name) + ". " + keptHelp();
}

std::string imageSizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " \xC3\x97 " + std::to_string(height);
}

// Breaks only at spaces and counts bytes, so the two-byte sign of imageSizeText counts as two. A
// word too long for the width stays whole on a line of its own, and empty text gives the indent
// and a line feed.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent) {
  std::string out(indent);
  std::size_t lineLength = indent.size();
  bool lineStart = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the space before the word. With width 10 and an indent of 2, "abcd" brings the line
    // to 6, "efg" fits at exactly 10, and a further "h" would make 12 and starts a new line.
    if (!lineStart && lineLength + 1 + word.size() > width) {
      out += '\n';
      out += indent;
      lineLength = indent.size();
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    lineStart = false;
  }
  out += '\n';
  return out;
}

}  // namespace tint
