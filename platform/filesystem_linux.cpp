// Linux's file systems: extended attributes (ACLs are the attribute
// system.posix_acl_access), fallocate, and procfs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/filesystem_posix.h"
#include "platform/output_system.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// A file's attributes are read through a descriptor; a file that may not be
// opened for reading, through the /proc name of a path-only descriptor.
struct AttributeSource {
  Descriptor fd;
  std::string procName;  // used when not empty

  ssize_t list(char* names, std::size_t size) const {
    return procName.empty() ? flistxattr(fd.get(), names, size) : listxattr(procName.c_str(), names, size);
  }
  ssize_t get(const char* name, void* value, std::size_t size) const {
    return procName.empty() ? fgetxattr(fd.get(), name, value, size) : getxattr(procName.c_str(), name, value, size);
  }
};

// The names of a file's attributes; false when they cannot be learned (no
// support counts as none).
template <class List>
bool attributeNames(List&& list, std::vector<std::string>& names) {
  names.clear();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = list(nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOSYS;
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    const ssize_t got = list(text.data(), text.size());
    if (got < 0) {
      if (errno == ERANGE) continue;  // grew meanwhile
      return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(text.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return true;
  }
  return false;
}

}  // namespace

void carryAttributes(int folder, const std::string& name, int to, mode_t mode) {
  AttributeSource from;
  from.fd.reset(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from.fd && errno != ENOENT) {  // not readable by us, say
    from.fd.reset(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (from.fd) from.procName = "/proc/self/fd/" + std::to_string(from.fd.get());
  }
  if (!from.fd && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
    throw refusal(Refusal::WriteFailed);  // the attributes would be lost unseen
  }
  std::vector<std::string> old;
  const bool known = from.fd && attributeNames([&](char* n, std::size_t s) { return from.list(n, s); }, old);
  std::vector<std::string> own;
  if (known && attributeNames([&](char* n, std::size_t s) { return flistxattr(to, n, s); }, own)) {
    for (const std::string& attribute : own) {
      if (std::find(old.begin(), old.end(), attribute) == old.end()) fremovexattr(to, attribute.c_str());
    }
  }
  // The mode before the ACL: setting an ACL sets the group bits to its mask.
  if (fchmod(to, mode) != 0) throw refusal(Refusal::WriteFailed);
  std::vector<char> value;
  for (const std::string& attribute : old) {
    const ssize_t size = from.get(attribute.c_str(), nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = from.get(attribute.c_str(), value.data(), value.size());
    if (got < 0) continue;
    fsetxattr(to, attribute.c_str(), value.data(), static_cast<std::size_t>(got), 0);
  }
}

bool namesOpenFiles(int folder) {
  struct statfs fs {};
  constexpr long kProcFsMagic = 0x9fa0;
  return fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == kProcFsMagic;
}

bool reserveRoom(int fd, std::uint64_t size) {
  if (size == 0) return true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

}  // namespace tint
