// A file name as text inside a file made for other programs (a LUT's title,
// a profile's description), which want characters, not bytes.
#pragma once

#include <string>
#include <string_view>

namespace tint {

// The name's bytes read as UTF-8, each character kept, but for any byte
// that starts no well-formed character (a stray continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, a sequence cut
// short) and any control character (U+0000-U+001F, U+007F-U+009F): each of
// those is U+FFFD. Names of other encodings (an ANSI code page's bytes on
// Windows) so show U+FFFD for each byte beyond ASCII.
std::u32string nameCharacters(std::string_view name);

// Characters as UTF-8 bytes.
std::string utf8Of(std::u32string_view characters);

// Characters as wchar_t: one unit a character where wchar_t holds 32 bits,
// UTF-16 (surrogate pairs beyond U+FFFF) where it holds 16 (Windows).
std::wstring wideOf(std::u32string_view characters);

}  // namespace tint
