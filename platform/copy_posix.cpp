/*
 * Moves bytes between descriptors, carrying on after interrupted and partial calls, and makes the
 * nameless file that content can be staged in. copyInto() reads each chunk with pread() and hands
 * it to writeAllAt(), so no file offset is shared between the steps. The writing and copying
 * functions report failure as false, possibly with part already written; unnamedTemporary() throws
 * instead.
 */
#include "platform/copy_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/cleanup_posix.h"
#include "platform/names_posix.h"
#include "platform/output_system.h"
#include "refusal/refusal.h"

namespace tint {

bool writeAll(int fd, const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAllAt(int fd, std::uint64_t offset, const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool copyInto(int from, int to, std::uint64_t size, std::vector<unsigned char>& chunk) {
  // The capacity the caller reserved sets the chunk size, so nothing is allocated here. With none
  // reserved, pread() is asked for 0 bytes and a non-empty copy fails.
  chunk.resize(chunk.capacity());
  std::uint64_t at = 0;
  while (at < size) {
    // With a 65536-byte chunk, 150000 bytes go as 65536, 65536 and 18928.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    const ssize_t got = pread(from, chunk.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    // A source that ends before `size` is a failure, not a shorter copy.
    if (got <= 0) return false;
    if (!writeAllAt(to, at, chunk.data(), static_cast<std::size_t>(got))) return false;
    at += static_cast<std::uint64_t>(got);
  }
  chunk.clear();
  return ftruncate(to, static_cast<off_t>(size)) == 0;
}

Descriptor unnamedTemporary(int folder) {
  const auto makeIn = [](int in) {
#ifdef O_TMPFILE
    const int unnamed = openat(in, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean O_TMPFILE is not supported here, so a named file is tried; others end the
    // attempt in this folder.
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return unnamed;
#endif
    // Without O_TMPFILE: a name, removed at once, with no signal in between.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = temporaryName(in, "tint-stage");
      const SignalsBlocked blocked;
      const int fd = openat(in, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        unlinkat(in, name.c_str(), 0);
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  };
  if (folder >= 0) {
    const int fd = makeIn(folder);
    if (fd >= 0) return Descriptor(fd);
  }
  const char* system = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over for /tmp.
  const Descriptor systemFolder(openFolder(AT_FDCWD, system != nullptr && system[0] == '/' ? system : "/tmp"));
  if (!systemFolder) throw refusal(Refusal::CannotCreate);
  Descriptor staged(makeIn(systemFolder.get()));
  if (!staged) throw refusal(Refusal::CannotCreate);
  return staged;
}

}  // namespace tint
