#include "export/text.h"

namespace tint {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Calls visit(c, bytes) for each character of the name in turn: c the
// character and bytes its UTF-8 bytes in the name, or c U+FFFD and bytes
// empty for a byte or a character that nameText replaces.
template <class Visit>
void forEachCharacter(std::string_view name, Visit&& visit) {
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    // The length a lead byte announces and the smallest code point that
    // needs that length (anything below it is an overlong form).
    std::size_t length = 1;
    char32_t c = lead;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07u, smallest = 0x10000;
    } else if (lead >= 0x80) {
      visit(kReplacement, std::string_view());  // a continuation byte, C0, C1 or F5-FF
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < name.size() && isContinuation(static_cast<unsigned char>(name[i + taken]))) {
      c = (c << 6) | (static_cast<unsigned char>(name[i + taken]) & 0x3Fu);
      ++taken;
    }
    if (taken < length || c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      visit(kReplacement, std::string_view());  // the lead byte alone; what follows is read afresh
      ++i;
      continue;
    }
    if (isControl(c)) {
      visit(kReplacement, std::string_view());
    } else {
      visit(c, name.substr(i, length));
    }
    i += length;
  }
}

}  // namespace

std::string nameText(std::string_view name) {
  std::string out;
  forEachCharacter(name, [&](char32_t, std::string_view bytes) {
    out.append(bytes.empty() ? std::string_view("\xEF\xBF\xBD") : bytes);
  });
  return out;
}

std::wstring nameWide(std::string_view name) {
  std::wstring out;
  forEachCharacter(name, [&](char32_t c, std::string_view) {
    if (sizeof(wchar_t) >= 4 || c < 0x10000) {
      out += static_cast<wchar_t>(c);
    } else {
      const char32_t v = c - 0x10000;
      out += static_cast<wchar_t>(0xD800 + (v >> 10));
      out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    }
  });
  return out;
}

}  // namespace tint
