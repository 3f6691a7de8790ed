// Where the system offers nothing beyond POSIX: the permission bits alone
// are carried, no folder names open files, and no room is reserved ahead.
#include <sys/stat.h>

#include "platform/filesystem_posix.h"
#include "platform/output_system.h"
#include "refusal/refusal.h"

namespace tint {

void carryAttributes(int /*folder*/, const std::string& /*name*/, int to, mode_t mode) {
  if (fchmod(to, mode) != 0) throw refusal(Refusal::WriteFailed);
}

bool namesOpenFiles(int /*folder*/) { return false; }

bool reserveRoom(int /*fd*/, std::uint64_t /*size*/) { return true; }

}  // namespace tint
