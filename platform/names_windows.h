// Names on Windows, as the file functions read them.
#pragma once

#include <string>

namespace tint {

// The name as the ...A file functions read it: in the ANSI code page (or the
// OEM one after SetFileApisToOEM), invalid bytes mapped the same way. Empty
// for an empty name or one that cannot be read.
std::wstring fromFileApiBytes(const std::string& name);

}  // namespace tint
