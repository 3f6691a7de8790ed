#include "platform/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <vector>

#include "platform/writebehind.h"

namespace tint {

namespace {

// ---------------------------------------------------------------------------
// Temporaries that a signal must not leave behind.
//
// The handler may only make async-signal-safe calls, so the names live in
// fixed slots, not in strings: a slot's path is written before the slot is
// marked used, and cleared only after it is marked free, with the signals
// blocked around both so the handler never sees half a name.

constexpr int kSlots = 8;
constexpr std::size_t kSlotPath = 4096;

struct TemporarySlot {
  volatile std::sig_atomic_t used;
  char path[kSlotPath];
};
TemporarySlot gTemporaries[kSlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndDie(int signal) {
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.used) unlink(slot.path);
  }
  // End the way the signal would have ended us, so a shell sees 128 + signal.
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered as soon as this handler returns
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

void installHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int s : kCleanupSignals) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) != 0) continue;
    // A signal the caller ignores (nohup) stays ignored; one it handles is its own.
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporariesAndDie;
    sigemptyset(&cleanup.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&cleanup.sa_mask, other);
    sigaction(s, &cleanup, nullptr);
  }
  // Past a file-size limit (ulimit -f) a write should fail with EFBIG and be
  // reported like a full disk, rather than end the process by SIGXFSZ with
  // the temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

// The slot index, or -1 when the name does not fit a slot (it then could not
// be opened either: such names exceed what the system accepts).
int rememberTemporary(const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  SignalsBlocked blocked;
  for (int i = 0; i < kSlots; ++i) {
    if (gTemporaries[i].used) continue;
    std::memcpy(gTemporaries[i].path, path.c_str(), path.size() + 1);
    gTemporaries[i].used = 1;
    return i;
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot < 0) return;
  SignalsBlocked blocked;
  gTemporaries[slot].used = 0;
}

// ---------------------------------------------------------------------------
// Where the bytes go.

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at, so that the file is replaced
// and the links stay links. Empty when the chain passes through /proc (the
// links of /dev/stdout and /dev/fd name open files, not paths to replace) or
// cannot be read; the name is then written directly.
std::string followLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    if (path.rfind("/proc/", 0) == 0) return std::string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::string();
    const std::string link(target.data(), static_cast<std::size_t>(length));
    path = link[0] == '/' ? link : directoryOf(path) + link;
  }
  return std::string();  // a loop: writing the name directly fails as it should
}

// Writes everything, retrying after signals and short writes.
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

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

struct OutputFile::State {
  std::string name;       // as the caller gave it
  std::string target;     // the file a rename replaces (links followed)
  std::string temporary;  // empty when writing directly
  int fd = -1;
  int slot = -1;
  bool truncatePending = false;  // direct writing into a regular file
  bool committed = false;
  std::vector<unsigned char> buffer;
  std::uint64_t written = 0;                 // bytes handed to the file so far
  std::unique_ptr<WriteBehind> writeBehind;  // for a temporary

  ~State() {
    writeBehind.reset();  // before its descriptor is closed
    if (fd >= 0) close(fd);
    if (!temporary.empty() && !committed) unlink(temporary.c_str());
    forgetTemporary(slot);
  }

  void openDirectly() {
    // Not truncated yet: see truncateOnce().
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw Refused(Refusal::CannotCreate);
    struct stat st {};
    truncatePending = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }

  // A temporary beside the target with the target's permission bits, owner
  // and group. False when the directory does not let one be made, or the
  // owner or group cannot be carried over: the caller writes directly then.
  bool openTemporary(const struct stat* old) {
    std::string pattern = directoryOf(target) + "." + baseNameOf(target) + ".tint-XXXXXX";
    {
      SignalsBlocked blocked;  // so the name is remembered before a signal can strike
      fd = mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) {
        // Only a directory we may not write in falls back to the direct way;
        // a full disk or a missing directory must not truncate the target.
        if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
        throw Refused(Refusal::CannotCreate);
      }
      temporary = pattern;
      slot = rememberTemporary(temporary);
    }
    bool keeps = true;
    if (old != nullptr) {
      struct stat made {};
      if (fstat(fd, &made) != 0) {
        keeps = false;
      } else if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
                 fchown(fd, old->st_uid, old->st_gid) != 0) {
        keeps = false;
      }
      if (keeps && fchmod(fd, old->st_mode & 07777) != 0) keeps = false;
    } else if (fchmod(fd, 0666 & ~currentUmask()) != 0) {
      keeps = false;
    }
    if (!keeps) {
      close(fd);
      fd = -1;
      unlink(temporary.c_str());
      forgetTemporary(slot);
      slot = -1;
      temporary.clear();
    }
    return keeps;
  }

  void truncateOnce() {
    if (!truncatePending) return;
    truncatePending = false;
    if (ftruncate(fd, 0) != 0) throw Refused(Refusal::WriteFailed);
  }

  void put(const unsigned char* data, std::size_t count) {
    truncateOnce();
    if (!writeAll(fd, data, count)) throw Refused(Refusal::WriteFailed);
    written += count;
    if (writeBehind) writeBehind->wrote(written);
  }

  void flush() {
    put(buffer.data(), buffer.size());
    buffer.clear();
  }
};

OutputFile::OutputFile(const std::string& fileName) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.name = fileName;
  s.buffer.reserve(std::size_t{1} << 18);
  installHandlersOnce();

  s.target = followLinks(fileName);
  struct stat st {};
  const bool exists = !s.target.empty() && stat(s.target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw Refused(Refusal::CannotCreate);
  // A file we may not write stays as it is, although a rename could replace it.
  if (exists && faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) != 0) throw Refused(Refusal::CannotCreate);

  // A rename would split a file from its other names, cannot replace a
  // device or a pipe, and cannot keep an owner other than ours.
  const bool replaceable =
      !s.target.empty() && !baseNameOf(s.target).empty() &&
      (!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == geteuid() || geteuid() == 0)));
  if (replaceable && s.openTemporary(exists ? &st : nullptr)) {
    s.writeBehind = std::make_unique<WriteBehind>(s.fd);
    return;
  }
  s.openDirectly();
}

OutputFile::~OutputFile() = default;

void OutputFile::write(const void* bytes, std::size_t count) {
  State& s = *state_;
  const auto* data = static_cast<const unsigned char*>(bytes);
  if (s.buffer.size() + count > s.buffer.capacity()) {
    s.flush();
    if (count >= s.buffer.capacity()) {
      s.put(data, count);
      return;
    }
  }
  s.buffer.insert(s.buffer.end(), data, data + count);
}

void OutputFile::commit() {
  State& s = *state_;
  s.flush();
  if (s.writeBehind && !s.writeBehind->finish()) throw Refused(Refusal::WriteFailed);
  if (s.temporary.empty()) {
    // Written directly: a regular file is still flushed, so a failing
    // device is reported; a pipe or terminal has nothing to flush.
    struct stat st {};
    if (fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(s.fd) != 0) throw Refused(Refusal::WriteFailed);
  } else if (fsync(s.fd) != 0) {
    throw Refused(Refusal::WriteFailed);
  }
  // Whatever close() says, the descriptor is gone: never retried.
  const int fd = s.fd;
  s.fd = -1;
  if (close(fd) != 0) throw Refused(Refusal::WriteFailed);
  if (s.temporary.empty()) {
    s.committed = true;
    return;
  }
  if (rename(s.temporary.c_str(), s.target.c_str()) != 0) throw Refused(Refusal::WriteFailed);
  s.committed = true;
  forgetTemporary(s.slot);
  s.slot = -1;
  // The folder is not flushed as well: after a power cut the rename may be
  // lost and the old file found again, which is whole too, and waiting for
  // the folder would cost as much again as the file's own flush.
}

bool OutputFile::seekable() const {
  const State& s = *state_;
  struct stat st {};
  return s.fd >= 0 && (!s.temporary.empty() || (fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode)));
}

void OutputFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  State& s = *state_;
  s.flush();  // what was appended lies before, or under, these bytes
  const auto* data = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = pwrite(s.fd, data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Refused(Refusal::WriteFailed);
    data += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
}

bool OutputFile::writesInto(const std::string& inputName) const {
  const State& s = *state_;
  if (!s.temporary.empty() || s.fd < 0) return false;
  struct stat out {};
  struct stat in {};
  return fstat(s.fd, &out) == 0 && stat(inputName.c_str(), &in) == 0 && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

}  // namespace tint
