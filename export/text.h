// A file name as text inside a file made for other programs (a LUT's title,
// a profile's description), which want characters, not bytes. The name is
// given as people read it (platform/names.h: in UTF-8, from the ANSI code
// page on Windows); what is still no character becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tint {

// The name's bytes read as UTF-8, as well-formed UTF-8: each character kept
// as it was, but for each byte that starts no well-formed character (a stray
// continuation byte, an overlong form, a surrogate, a code point beyond
// U+10FFFF, a sequence cut short) and each control character (U+0000-U+001F,
// U+007F-U+009F), which become U+FFFD. A POSIX name of another encoding
// so shows U+FFFD for each byte beyond ASCII.
std::string nameText(std::string_view name);

// The same characters as wchar_t: one unit a character where wchar_t holds
// 32 bits, UTF-16 (surrogate pairs beyond U+FFFF) where it holds 16
// (Windows).
std::wstring nameWide(std::string_view name);

}  // namespace tint
