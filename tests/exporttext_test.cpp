/*
 * Feeds raw byte strings to nameText and nameWide and compares the results with characters written
 * out in full. Well-formed UTF-8 is expected back unchanged, while a control character or a byte
 * that forms no valid character is expected as U+FFFD.
 */
#include "export/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected characters, as UTF-8 (U+FFFD is EF BF BD).
TEST(NameText, KeepsUtf8AndReplacesWhatIsNotACharacter) {
  const std::string r = "\xEF\xBF\xBD";
  // Malformed input costs one replacement per byte, so the overlong C0 AF and E0 80 AF want 2 + 3
  // = 5. The C1 control C2 80 is well formed and wants just one.
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"ascii", "params.csv", "params.csv"},
      {"two_three_four_bytes", "\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8", "\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8"},
      {"utf8_limits", "\xC2\xA0\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\xA0\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
      {"c1_control", "\xC2\x80", r},
      {"stray_continuation", "a\x80z", "a" + r + "z"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", r + r + r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"beyond_10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"cut_short_then_ascii", "\xE5\x85x", r + r + "x"},
      {"cut_short_at_the_end", "x\xF0\x9F", "x" + r + r},
      {"shift_jis_bytes", "\x93\xFC\x97\xCD.csv", r + r + r + r + ".csv"},
      {"control_characters", std::string("a\nb\tc\x7F", 6) + std::string(1, '\0'), "a" + r + "b" + r + "c" + r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tint::nameText(c.bytes), c.want);
  }
}

TEST(NameWide, GivesTheSameCharactersAsWideCharacters) {
  const std::wstring wide = tint::nameWide("a\xE5\x85\xA5\xF0\x9F\x8E\xA8\x80");
  // U+1F3A8 does not fit a two-byte wchar_t, so there it is a surrogate pair: 1F3A8 - 10000 =
  // F3A8, whose upper ten bits give D83C and lower ten DFA8.
  if (sizeof(wchar_t) == 2) {
    EXPECT_EQ(wide, std::wstring({L'a', static_cast<wchar_t>(0x5165), static_cast<wchar_t>(0xD83C),
                                  static_cast<wchar_t>(0xDFA8), static_cast<wchar_t>(0xFFFD)}));
  } else {
    EXPECT_EQ(wide, std::wstring({L'a', static_cast<wchar_t>(0x5165), static_cast<wchar_t>(0x1F3A8),
                                  static_cast<wchar_t>(0xFFFD)}));
  }
}

}  // namespace
