// File names as people read them.
#pragma once

#include <string>

namespace tint {

// The name in UTF-8, for a line meant for people. On POSIX systems the
// name's bytes as given (names there are bytes, most often UTF-8 already);
// on Windows the bytes read in the ANSI code page, as the file functions
// read them, and written in UTF-8 (the bytes as given where they cannot be
// read so).
std::string fileNameInUtf8(const std::string& name);

}  // namespace tint
