// InputFile's system part on POSIX systems: a file descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "platform/copy_posix.h"
#include "platform/input_system.h"
#include "refusal/refusal.h"

namespace tint::system_input {

// Made with new by open() and temporary(). It owns fd, and close() gives back both.
struct File {
  int fd;
};

File* open(const std::string& fileName) {
  int fd = -1;
  do {
    fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // errno is read before any other call can change it.
  if (fd < 0) throw Refused(errno == EISDIR ? Refusal::IsDirectory : Refusal::CannotOpen);
  // A folder opens for reading here; nothing can be read from it.
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st starts zeroed, so when fstat itself fails this is false and the refusal is CannotOpen.
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    throw Refused(folder ? Refusal::IsDirectory : Refusal::CannotOpen);
  }
  return new File{fd};
}

void close(File* file) noexcept {
  if (file == nullptr) return;
  ::close(file->fd);
  delete file;
}

std::size_t read(File& file, void* buffer, std::size_t count) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // A pipe may hand over fewer bytes than asked while more are still to come, so a short read goes
  // round again; only zero or a real error ends the loop.
  while (done < count) {
    const ssize_t n = ::read(file.fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool seek(File& file, std::uint64_t offset) noexcept {
  // A larger offset would turn negative as off_t.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool length(File& file, std::uint64_t& bytes) noexcept {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  // A device may know its length from its end; a pipe or a terminal cannot
  // be moved in at all.
  const off_t at = lseek(file.fd, 0, SEEK_CUR);
  if (at < 0) return false;
  const off_t end = lseek(file.fd, 0, SEEK_END);
  // The old position is put back first, even when the move to the end failed, so that asking for
  // the length never disturbs the next read.
  if (lseek(file.fd, at, SEEK_SET) < 0 || end < 0) return false;
  bytes = static_cast<std::uint64_t>(end);
  return true;
}

File* temporary() {
  try {
    // kept holds the descriptor until the File exists, and gives it up only then; were new to
    // throw, kept would still own it.
    Descriptor kept = unnamedTemporary(-1);
    File* file = new File{kept.get()};
    kept.release();
    return file;
  } catch (const Refused& refused) {
    throw Refused(
        Refusal::UnknownLength,
        std::string("it is a pipe, and no temporary file could be made to keep its bytes (") + refused.what() + ")");
  }
}

bool write(File& file, const void* bytes, std::size_t count) noexcept {
  return writeAll(file.fd, static_cast<const unsigned char*>(bytes), count);
}

}  // namespace tint::system_input
