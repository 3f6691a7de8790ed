#include "frame/streams.h"

namespace tint {

// Windows has no names that reopen a descriptor (CON and CONOUT$ open the
// console itself, not whatever standard output is), and the outputs are
// opened as handles by name: a file that took a standard descriptor's number
// could not be reached as an output by another name.
bool holdStandardStreams() noexcept { return true; }

}  // namespace tint
