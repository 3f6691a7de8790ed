#include "platform/process.h"

namespace tint {

// The outputs are opened as handles by name, and no name reopens a
// descriptor: a file that took a standard descriptor's number could not be
// reached as an output by another name.
bool holdStandardStreams() noexcept { return true; }

// Windows has no signal for a broken pipe: the write fails.
void ignoreBrokenPipe() noexcept {}

}  // namespace tint
