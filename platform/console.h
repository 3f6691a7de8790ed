// Standard error as people read it.
#pragma once

#include <initializer_list>
#include <string_view>

namespace tint {

// True when standard error is a terminal (on Windows, a console).
bool standardErrorIsTerminal() noexcept;

// Writes a line of text for people, in UTF-8, to standard error: its parts,
// then the end of a line; flushed. The bytes go out as they are, but to a
// Windows console, which takes them as characters whatever its code page.
// Takes no memory, so it works when memory is exhausted.
void writeTextLine(std::initializer_list<std::string_view> parts) noexcept;

}  // namespace tint
