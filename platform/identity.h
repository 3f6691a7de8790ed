// Whether a name reaches a file the process already has open.
#pragma once

#include <string>

namespace tint {

// True when `fileName` names the very file standard output is open on,
// by whatever name: /dev/stdout or /dev/fd/1, its own path, a link to it
// (on Windows, the same file by its volume and file index). False when
// either cannot be learned (no such file yet), and when standard output is
// a character device (a terminal, a console, /dev/null): what goes there
// is shown or dropped, not kept, so one more writer spoils nothing.
bool isStandardOutput(const std::string& fileName) noexcept;

}  // namespace tint
