// Writing, staging and copying through descriptors on POSIX systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/descriptor_posix.h"

namespace tint {

// Writes everything, retrying after signals and short writes.
bool writeAll(int fd, const unsigned char* data, std::size_t count);

// Writes everything at an offset, retrying likewise; the descriptor's own
// offset stays where it was.
bool writeAllAt(int fd, std::uint64_t offset, const unsigned char* data, std::size_t count);

// Copies the first `size` bytes of `from` over the start of `to`, then cuts
// `to` there; through `chunk`, offsets given, so neither file's offset matters.
bool copyInto(int from, int to, std::uint64_t size, std::vector<unsigned char>& chunk);

// A temporary with no name at all, to stage a file's content in: in the
// folder given (-1 for none), or failing that in the system's temporary
// folder. It vanishes when closed, however the process ends. Throws
// Refused(CannotCreate) when none can be made.
Descriptor unnamedTemporary(int folder);

}  // namespace tint
