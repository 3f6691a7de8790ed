#include "export/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameCharacters, KeepsUtf8AndReplacesWhatIsNotACharacter) {
  const struct {
    const char* name;
    std::string bytes;
    std::u32string want;
  } cases[] = {
      {"ascii", "params.csv", U"params.csv"},
      {"two_three_four_bytes", "\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8", U"\u00E9\u5165\U0001F3A8"},
      {"utf8_limits", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", U"\uFFFD\uD7FF\uE000\U0010FFFF"},
      {"stray_continuation", "a\x80z", U"a\uFFFDz"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"beyond_10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut_short_then_ascii", "\xE5\x85x", U"\uFFFD\uFFFDx"},
      {"cut_short_at_the_end", "x\xF0\x9F", U"x\uFFFD\uFFFD"},
      {"shift_jis_bytes", "\x93\xFC\x97\xCD.csv", U"\uFFFD\uFFFD\uFFFD\uFFFD.csv"},
      {"control_characters", std::string("a\nb\tc\x7F", 6) + std::string(1, '\0'), U"a\uFFFDb\uFFFDc\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tint::nameCharacters(c.bytes), c.want);
  }
}

TEST(Utf8Of, WritesEachLengthOfCharacter) {
  EXPECT_EQ(tint::utf8Of(U"a\u00E9\u5165\U0001F3A8\U0010FFFF"),
            "a\xC3\xA9\xE5\x85\xA5\xF0\x9F\x8E\xA8\xF4\x8F\xBF\xBF");
}

TEST(WideOf, UsesSurrogatePairsWhereWcharTHolds16Bits) {
  const std::wstring wide = tint::wideOf(U"a\u5165\U0001F3A8");
  if (sizeof(wchar_t) == 2) {
    EXPECT_EQ(wide, std::wstring({L'a', static_cast<wchar_t>(0x5165), static_cast<wchar_t>(0xD83C),
                                  static_cast<wchar_t>(0xDFA8)}));
  } else {
    EXPECT_EQ(wide, std::wstring({L'a', static_cast<wchar_t>(0x5165), static_cast<wchar_t>(0x1F3A8)}));
  }
}

}  // namespace
