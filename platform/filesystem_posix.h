// What a file system may offer beyond POSIX, where the system has it
// (filesystem_linux.cpp: extended attributes and ACLs, room reserved ahead,
// procfs) and what stands in for it elsewhere (filesystem_plain.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tint {

// Gives the new file `to` the old file's extended attributes (its ACL
// among them, where the system has them) and its permission bits `mode`.
// The old file is the one named `name` in `folder` now; one that is gone
// has nothing to give. An attribute the new file has of its own (an ACL
// inherited from the folder) and the old one lacks is removed, so that the
// mode means what it meant; one that cannot be set or removed (security.*
// without the privilege, say) is skipped. Throws Refused(WriteFailed) only
// when the old file cannot be looked at for want of a descriptor, or the
// mode cannot be set.
void carryAttributes(int folder, const std::string& name, int to, mode_t mode);

// True when the folder is one where a link such as /proc/self/fd/1 names an
// open file (its text may be "pipe:[…]" or "NAME (deleted)"), not a path
// that a rename could replace.
bool namesOpenFiles(int folder);

// Room on the device for `size` bytes of `fd`, taken before the file's
// content is touched, so that a full disk or quota fails a copy while the
// old content is whole. False only when the device has not the room;
// where room cannot be reserved, the copy finds out as it goes.
bool reserveRoom(int fd, std::uint64_t size);

}  // namespace tint
