// isStandardOutput on POSIX systems: the device and inode numbers.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/identity.h"

namespace tint {

bool isStandardOutput(const std::string& fileName) noexcept {
  struct stat out {};
  struct stat named {};
  if (fstat(STDOUT_FILENO, &out) != 0 || S_ISCHR(out.st_mode)) return false;
  return stat(fileName.c_str(), &named) == 0 && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

}  // namespace tint
