// Names on POSIX systems: where a name's chain of symbolic links ends, and
// the name of a temporary beside a file.
#pragma once

#include <string>
#include <utility>

#include "platform/descriptor_posix.h"

namespace tint {

// The folder part (with its final slash, empty for none) and the last part.
std::pair<std::string, std::string> splitName(const std::string& path);

// Where a chain of symbolic links ends, followed by their text as a rename
// must follow it: the folder and the name of the file at its end, so that
// the file is replaced and the links stay links. traced is false when the
// chain passes through a link that names an open file (/proc/self/fd/N),
// or cannot be read; the caller then writes through the name itself.
struct Place {
  Descriptor folder;
  std::string name;
  bool traced = false;
};

// Traces a file name that is to be written. Throws Refused(CannotCreate)
// for a name whose folder cannot be opened (missing, not searchable) or
// that names a folder ("x/").
Place tracePlace(const std::string& fileName);

// ".NAME.tint-XXXXXX" for a target NAME, NAME cut short (at a UTF-8
// character's start) when the whole would be longer than the folder's file
// system allows for a name or a slot of the signal clean-up holds, so that
// any name it accepts can be replaced.
std::string temporaryName(int folder, const std::string& target);

}  // namespace tint
