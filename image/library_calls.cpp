/*
 * Builds the sentence shown for a library's failure by trimming the end of its message and joining
 * what is left to the format's name.
 */
#include "image/library_calls.h"

#include <cctype>

namespace tint {

std::string libraryMessage(std::string_view format, std::string_view message) {
  while (!message.empty() && (message.back() == '.' || message.back() == '\n' || message.back() == ' ')) {
    message.remove_suffix(1);
  }
  if (message.empty()) return std::string();
  std::string text(format);
  text += ": ";
  text += message;
  // "Premature end" becomes "premature end"; "IDAT: CRC error" stays.
  const std::size_t first = format.size() + 2;
  // The size test keeps first + 1 inside the text, so a one-letter message stays as it is.
  if (text.size() > first + 1 && std::isupper(static_cast<unsigned char>(text[first])) &&
      std::islower(static_cast<unsigned char>(text[first + 1]))) {
    text[first] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[first])));
  }
  return text;
}

}  // namespace tint
