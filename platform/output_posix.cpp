// OutputFile on POSIX systems, Linux first: the calls only Linux has (O_PATH,
// O_TMPFILE, extended attributes, fallocate, procfs) are marked, and left
// out elsewhere.
//
// The three ways an output goes (output.h): replaced by a rename, copied in
// from a staged temporary, or streamed. Everything about the target's folder
// goes through a descriptor of that folder (openat, renameat, unlinkat), so
// a folder renamed or moved while the output is written still gets its file,
// and the temporary is removed from wherever the folder is by then.
#include "platform/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "platform/writebehind.h"

namespace tint {

namespace {

// ---------------------------------------------------------------------------
// Descriptors.

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // looked through, never read
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// ---------------------------------------------------------------------------
// Signals.
//
// Every signal whose default action ends the process (all that can be
// caught: not SIGKILL, nor SIGSTOP, which only stops it) removes the
// temporaries and then ends the process by that same signal, so a shell
// still sees 128 + its number. A signal the process was started with
// ignored stays ignored (nohup), and one that already has a handler (a
// sanitizer's, say) is left to it.
//
// The handler may only make async-signal-safe calls, so the temporaries live
// in fixed slots, not in strings: a slot is claimed, its folder and name
// written, and only then marked used; it is marked free before anything of it
// changes again, all with the signals blocked in the thread that does it.

constexpr int kSlots = 8;
constexpr std::size_t kSlotName = 256;  // a name of up to 255 bytes, as most file systems allow

enum SlotState : int { kFree = 0, kFilling = 1, kUsed = 2 };

struct TemporarySlot {
  std::atomic<int> state;
  int folder;
  char name[kSlotName];
};
TemporarySlot gTemporaries[kSlots];

template <class Each>
void forEachEndingSignal(Each&& each) {
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                      SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS}) {
    each(s);
  }
#ifdef SIGSTKFLT
  each(SIGSTKFLT);
#endif
#ifdef SIGIO
  each(SIGIO);  // SIGPOLL too, where they are one
#endif
#ifdef SIGPWR
  each(SIGPWR);
#endif
#ifdef SIGEMT
  each(SIGEMT);
#endif
#ifdef SIGLOST
  each(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
#endif
}

const sigset_t& endingSignals() {
  static const sigset_t set = [] {
    sigset_t all;
    sigemptyset(&all);
    forEachEndingSignal([&](int s) { sigaddset(&all, s); });
    return all;
  }();
  return set;
}

extern "C" void removeTemporariesAndEnd(int signal, siginfo_t* info, void* /*context*/) {
  // A broken pipe or the file-size limit met by a write of this very process
  // (the system sends these as from the process itself): that write then
  // fails with EPIPE or EFBIG and is reported as a failed write, like a full
  // disk. Sent by another process, they end it as any other signal does.
  if ((signal == SIGPIPE || signal == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.state.load() == kUsed) unlinkat(slot.folder, slot.name, 0);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);  // blocked while this handler runs: delivered, by default now, as it returns
}

void installHandlersOnce() {
  static const bool installed = [] {
    forEachEndingSignal([](int s) {
      struct sigaction current {};
      if (sigaction(s, nullptr, &current) != 0) return;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
      struct sigaction cleanup {};
      cleanup.sa_sigaction = removeTemporariesAndEnd;
      cleanup.sa_flags = SA_SIGINFO | SA_RESTART;
      cleanup.sa_mask = endingSignals();
      sigaction(s, &cleanup, nullptr);
    });
    return true;
  }();
  (void)installed;
}

// The ending signals held back in this thread for the object's lifetime;
// one that arrives meanwhile is delivered when it ends.
class SignalsBlocked {
 public:
  SignalsBlocked() { pthread_sigmask(SIG_BLOCK, &endingSignals(), &old_); }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// The slot index, or -1 when every slot is taken or the name does not fit
// one (temporaryName() keeps names within a slot). Call with the signals blocked.
int rememberTemporary(int folder, const std::string& name) {
  if (name.size() >= kSlotName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gTemporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
    gTemporaries[i].folder = folder;
    std::memcpy(gTemporaries[i].name, name.c_str(), name.size() + 1);
    gTemporaries[i].state.store(kUsed);
    return i;
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot < 0) return;
  const SignalsBlocked blocked;
  gTemporaries[slot].state.store(kFree);
}

// ---------------------------------------------------------------------------
// Names.

// The folder part (with its final slash, empty for none) and the last part.
std::pair<std::string, std::string> splitName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

int openFolder(int at, const std::string& folder) {
  return openat(at, folder.empty() ? "." : folder.c_str(), kFolderFlags);
}

// The text of a symbolic link; empty when it cannot be read.
std::string readLink(int folder, const std::string& name) {
  for (std::size_t size = 256; size <= (std::size_t{1} << 16); size *= 2) {
    std::vector<char> text(size);
    const ssize_t length = readlinkat(folder, name.c_str(), text.data(), size);
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < size) return std::string(text.data(), static_cast<std::size_t>(length));
  }
  return std::string();
}

// True when the folder is in /proc, where a link such as /proc/self/fd/1
// names an open file (its text may be "pipe:[…]" or "NAME (deleted)"), not
// a path that a rename could replace.
bool inProcFs(int folder) {
#ifdef __linux__
  struct statfs fs {};
  constexpr long kProcFsMagic = 0x9fa0;
  return fstatfs(folder, &fs) == 0 && static_cast<long>(fs.f_type) == kProcFsMagic;
#else
  (void)folder;
  return false;
#endif
}

// Where a chain of symbolic links ends, followed by their text as a rename
// must follow it: the folder and the name of the file at its end, so that
// the file is replaced and the links stay links. traced is false when the
// chain passes through a link that names an open file, or cannot be read;
// the caller then writes through the name itself. A name whose folder
// cannot be opened (missing, not searchable) is refused.
struct Place {
  Descriptor folder;
  std::string name;
  bool traced = false;
};

Place tracePlace(const std::string& fileName) {
  Place place;
  auto [folder, name] = splitName(fileName);
  if (name.empty()) throw Refused(Refusal::CannotCreate);  // "x/" names a folder, or nothing
  place.folder.reset(openFolder(AT_FDCWD, folder));
  if (!place.folder) throw Refused(Refusal::CannotCreate);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (fstatat(place.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return place;
    } else if (S_ISLNK(st.st_mode)) {
      if (inProcFs(place.folder.get())) return place;
      const std::string link = readLink(place.folder.get(), name);
      auto [linkFolder, linkName] = splitName(link);
      if (linkName.empty()) return place;
      if (!linkFolder.empty()) {
        Descriptor next(openFolder(place.folder.get(), linkFolder));
        if (!next) return place;  // into a missing folder: opening the name fails as it should
        place.folder = std::move(next);
      }
      name = linkName;
      continue;
    }
    place.name = name;
    place.traced = true;
    return place;
  }
  return place;  // a loop: opening the name fails as it should
}

// A different six-character tail for each try: the clock, the process and a
// counter; a clash is caught by O_EXCL and tried again.
std::string randomTail() {
  static std::atomic<unsigned> counter{0};
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<std::uint64_t>(getpid()) << 40) ^
                       (std::uint64_t{counter++} * 0xBF58476D1CE4E5B9ull);
  seed = (seed ^ (seed >> 31)) * 0x9E3779B97F4A7C15ull;
  std::string tail;
  for (int i = 0; i < 6; ++i) {
    tail += kDigits[seed % 62];
    seed /= 62;
  }
  return tail;
}

// ".NAME.tint-XXXXXX" for a target NAME, NAME cut short (at a UTF-8
// character's start) when the whole would be longer than the folder's file
// system allows for a name, so that any name it accepts can be replaced.
std::string temporaryName(int folder, const std::string& target) {
  long limit = fpathconf(folder, _PC_NAME_MAX);
  if (limit <= 0) limit = 255;
  const std::size_t longest = std::min(static_cast<std::size_t>(limit), kSlotName - 1);
  const std::string tail = ".tint-" + randomTail();
  std::string stem = target;
  const std::size_t room = longest > tail.size() + 1 ? longest - tail.size() - 1 : 0;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return "." + stem + tail;
}

// ---------------------------------------------------------------------------
// Writing.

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

// Copies the first `size` bytes of `from` over the start of `to`, then cuts
// `to` there; through `chunk`, offsets given, so neither file's offset matters.
bool copyInto(int from, int to, std::uint64_t size, std::vector<unsigned char>& chunk) {
  chunk.resize(chunk.capacity());
  off_t at = 0;
  while (static_cast<std::uint64_t>(at) < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - static_cast<std::uint64_t>(at)));
    const ssize_t got = pread(from, chunk.data(), want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = pwrite(to, chunk.data() + done, static_cast<std::size_t>(got - done), at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
    at += got;
  }
  chunk.clear();
  return ftruncate(to, static_cast<off_t>(size)) == 0;
}

// A temporary with no name at all, to stage a file's content in: in the
// folder given (-1 for none), or failing that in the system's temporary
// folder. It vanishes when closed, however the process ends.
Descriptor unnamedTemporary(int folder) {
  const auto makeIn = [](int in) {
#ifdef O_TMPFILE
    const int unnamed = openat(in, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
  const Descriptor systemFolder(openFolder(AT_FDCWD, system != nullptr && system[0] == '/' ? system : "/tmp"));
  if (!systemFolder) throw Refused(Refusal::CannotCreate);
  Descriptor staged(makeIn(systemFolder.get()));
  if (!staged) throw Refused(Refusal::CannotCreate);
  return staged;
}

// ---------------------------------------------------------------------------
// Extended attributes (Linux): ACLs are the attribute system.posix_acl_access.

#ifdef __linux__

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

// Gives the new file `to` the old file's extended attributes and its
// permission bits. The old file is the one named `name` in `folder` now; one
// that is gone has nothing to give. An attribute the new file has of its own
// (an ACL inherited from the folder) and the old one lacks is removed, so
// that the mode means what it meant; one that cannot be set or removed
// (security.* without the privilege, say) is skipped. Throws only when the
// old file cannot be looked at for want of a descriptor, or the mode cannot
// be set.
void carryAttributes(int folder, const std::string& name, int to, mode_t mode) {
  AttributeSource from;
  from.fd.reset(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from.fd && errno != ENOENT) {  // not readable by us, say
    from.fd.reset(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (from.fd) from.procName = "/proc/self/fd/" + std::to_string(from.fd.get());
  }
  if (!from.fd && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
    throw Refused(Refusal::WriteFailed);  // the attributes would be lost unseen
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
  if (fchmod(to, mode) != 0) throw Refused(Refusal::WriteFailed);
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

#else

void carryAttributes(int /*folder*/, const std::string& /*name*/, int to, mode_t mode) {
  if (fchmod(to, mode) != 0) throw Refused(Refusal::WriteFailed);
}

#endif

// Room on the device for `size` bytes of `fd`, taken before the file's
// content is touched, so that a full disk or quota fails the copy while the
// old content is whole. Linux only; elsewhere, or on a file system that
// cannot reserve, the copy finds out as it goes.
bool reserve(int fd, std::uint64_t size) {
#ifdef __linux__
  if (size == 0) return true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
#else
  (void)fd;
  (void)size;
  return true;
#endif
}

}  // namespace

struct OutputFile::State {
  enum class Way {
    Replace,  // a temporary in the target's folder, renamed over it
    Copy,     // a staged temporary, copied into the target at commit
    Stream,   // straight into the target (not a regular file)
  };
  Way way = Way::Stream;
  Descriptor folder;       // Replace: the target's folder
  std::string name;        // Replace: the target's name in it
  std::string temporary;   // Replace: the temporary's name in it
  bool replacing = false;  // Replace: an existing file is replaced
  mode_t mode = 0;         // Replace: the replaced file's permission bits
  Descriptor out;          // where the bytes go: the temporary, or the target itself (Stream)
  Descriptor target;       // Copy: the target, open for writing
  int slot = -1;
  bool committed = false;
  std::vector<unsigned char> buffer;
  std::uint64_t written = 0;                 // bytes appended to `out` so far
  std::uint64_t length = 0;                  // past the furthest byte of `out` written, appended or placed
  std::unique_ptr<WriteBehind> writeBehind;  // Replace

  ~State() {
    writeBehind.reset();  // before its descriptor is closed
    out.reset();
    if (!temporary.empty() && !committed) unlinkat(folder.get(), temporary.c_str(), 0);
    forgetTemporary(slot);
  }

  // A temporary beside the target with the target's owner and group (its
  // mode and attributes follow at commit, once no write can strip them).
  // False when the folder does not let one be made here, or the owner or
  // group cannot be carried over: the caller stages the content then.
  bool openTemporary(Place& place, const struct stat* old) {
    for (int attempt = 0;; ++attempt) {
      const std::string candidate = temporaryName(place.folder.get(), place.name);
      const SignalsBlocked blocked;  // so the name is remembered before a signal can strike
      // A new file's mode is what the umask or the folder's default ACL
      // makes of 0666, as for any created file; a replacement stays private
      // until commit gives it the old file's.
      const int fd = openat(place.folder.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            old != nullptr ? 0600 : 0666);
      if (fd >= 0) {
        out.reset(fd);
        folder = std::move(place.folder);
        name = place.name;
        temporary = candidate;
        slot = rememberTemporary(folder.get(), temporary);
        break;
      }
      if (errno == EEXIST && attempt < 100) continue;
      // Only a folder we may not write in falls back to staging; a full disk
      // or a missing folder must leave the target as it is.
      if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG) return false;
      throw Refused(Refusal::CannotCreate);
    }
    if (old == nullptr) return true;
    replacing = true;
    mode = old->st_mode & 07777;
    struct stat made {};
    const bool owned = fstat(out.get(), &made) == 0 && ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                                                        fchown(out.get(), old->st_uid, old->st_gid) == 0);
    if (owned) return true;
    out.reset();
    unlinkat(folder.get(), temporary.c_str(), 0);
    forgetTemporary(slot);
    slot = -1;
    temporary.clear();
    place.folder = std::move(folder);
    replacing = false;
    return false;
  }

  // The target itself, opened now and written at commit if it is a regular
  // file (the content staged meanwhile, beside it in `stagingFolder` when
  // given), or as the bytes come if it is not.
  void openDirectly(const std::string& fileName, int stagingFolder) {
    Descriptor fd(open(fileName.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) throw Refused(Refusal::CannotCreate);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) throw Refused(Refusal::CannotCreate);
    if (!S_ISREG(st.st_mode)) {
      way = Way::Stream;
      out = std::move(fd);
      return;
    }
    way = Way::Copy;
    target = std::move(fd);
    out = unnamedTemporary(stagingFolder);
  }

  void put(const unsigned char* data, std::size_t count) {
    if (!writeAll(out.get(), data, count)) throw Refused(Refusal::WriteFailed);
    written += count;
    length = std::max(length, written);
    if (writeBehind) writeBehind->wrote(written);
  }

  void flush() {
    put(buffer.data(), buffer.size());
    buffer.clear();
  }

  // Whatever close() says, the descriptor is gone: never retried.
  static void closeChecked(Descriptor& fd) {
    if (::close(fd.release()) != 0) throw Refused(Refusal::WriteFailed);
  }

  void commitReplace() {
    if (writeBehind && !writeBehind->finish()) throw Refused(Refusal::WriteFailed);
    // After the last write, which would clear a set-user-ID bit or a file
    // capability again.
    if (replacing) carryAttributes(folder.get(), name, out.get(), mode);
    if (fsync(out.get()) != 0) throw Refused(Refusal::WriteFailed);
    closeChecked(out);
    if (renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
      throw Refused(Refusal::WriteFailed);
    }
    committed = true;
    forgetTemporary(slot);
    slot = -1;
    // The folder is not flushed as well: after a power cut the rename may be
    // lost and the old file found again, which is whole too, and waiting for
    // the folder would cost as much again as the file's own flush.
  }

  void commitCopy() {
    // The whole new content is staged; only now is the target touched.
    if (!reserve(target.get(), length)) throw Refused(Refusal::WriteFailed);
    {
      // A signal waits until the target is whole again (only SIGKILL or an
      // I/O error can leave it part old, part new). Another of these
      // programs copying into the same file waits for its turn (the lock
      // binds only those that take it; it goes with the descriptor).
      const SignalsBlocked blocked;
      while (flock(target.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
      if (!copyInto(out.get(), target.get(), length, buffer) || fsync(target.get()) != 0) {
        throw Refused(Refusal::WriteFailed);
      }
    }
    closeChecked(target);
    out.reset();
    committed = true;
  }

  void commitStream() {
    // A block device is flushed, so a failing one is reported; a pipe,
    // terminal or character device has nothing to flush.
    struct stat st {};
    if (fstat(out.get(), &st) == 0 && S_ISBLK(st.st_mode) && fsync(out.get()) != 0) {
      throw Refused(Refusal::WriteFailed);
    }
    closeChecked(out);
    committed = true;
  }
};

OutputFile::OutputFile(const std::string& fileName) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.buffer.reserve(std::size_t{1} << 18);
  installHandlersOnce();
  if (fileName.empty()) throw Refused(Refusal::CannotCreate);

  Place place = tracePlace(fileName);
  // What the name stands for as the system follows it, /proc's links included.
  struct stat st {};
  const bool exists = stat(fileName.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw Refused(Refusal::CannotCreate);  // a loop, a file taken for a folder
  if (exists && S_ISDIR(st.st_mode)) throw Refused(Refusal::CannotCreate);
  // A file we may not write stays as it is, although a rename could replace it.
  if (exists && faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0) throw Refused(Refusal::CannotCreate);

  // The traced place is the file itself (or both are absent), unless the
  // name went through a link to an open file: a pipe, a file no longer
  // linked, or any file the name only reaches through a descriptor.
  struct stat at {};
  const bool there = place.traced && fstatat(place.folder.get(), place.name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0;
  const bool same = place.traced && (exists ? there && at.st_dev == st.st_dev && at.st_ino == st.st_ino : !there);

  // A rename would split a file from its other names, cannot replace a
  // device or a pipe, and cannot keep an owner other than ours.
  const bool replaceable =
      same && (!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == geteuid() || geteuid() == 0)));
  if (replaceable && s.openTemporary(place, exists ? &st : nullptr)) {
    s.way = State::Way::Replace;
    s.writeBehind = std::make_unique<WriteBehind>(s.out.get());
    return;
  }
  s.openDirectly(fileName, same ? place.folder.get() : -1);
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
  switch (s.way) {
    case State::Way::Replace:
      s.commitReplace();
      return;
    case State::Way::Copy:
      s.commitCopy();
      return;
    case State::Way::Stream:
      s.commitStream();
      return;
  }
}

bool OutputFile::seekable() const {
  // A replaced or copied output is written into a temporary file; a
  // streamed one is a pipe, terminal or device.
  const State& s = *state_;
  return s.out && s.way != State::Way::Stream;
}

void OutputFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  State& s = *state_;
  if (s.way == State::Way::Stream) throw Refused(Refusal::WriteFailed);
  s.flush();  // what was appended lies before, or under, these bytes
  const auto* data = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = pwrite(s.out.get(), data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Refused(Refusal::WriteFailed);
    data += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  s.length = std::max(s.length, offset);
}

bool OutputFile::writesInto(const std::string& inputName) const {
  const State& s = *state_;
  if (s.way != State::Way::Stream || !s.out) return false;
  struct stat out {};
  struct stat in {};
  return fstat(s.out.get(), &out) == 0 && stat(inputName.c_str(), &in) == 0 && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

}  // namespace tint
