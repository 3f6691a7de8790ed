// The ways an output goes on POSIX systems (output.h): replaced by a rename,
// copied in from a staged temporary, or streamed. Everything about the
// target's folder goes through a descriptor of that folder (openat,
// renameat, unlinkat), so a folder renamed or moved while the output is
// written still gets its file, and the temporary is removed from wherever
// the folder is by then.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/cleanup_posix.h"
#include "platform/copy_posix.h"
#include "platform/filesystem_posix.h"
#include "platform/names_posix.h"
#include "platform/output_system.h"
#include "platform/writebehind.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// Whatever close() says, the descriptor is gone: never retried.
void closeChecked(Descriptor& fd) {
  if (::close(fd.release()) != 0) throw refusal(Refusal::WriteFailed);
}

}  // namespace

SystemCause lastSystemCause() {
  static constexpr struct {
    int error;
    SystemCause cause;
  } kCauses[] = {
      {ENOENT, SystemCause::NoSuchFolder},  // an output that is missing is made: what is missing is a folder
      {ENOTDIR, SystemCause::NotAFolder},  {EISDIR, SystemCause::IsAFolder},
      {EACCES, SystemCause::NotPermitted}, {EPERM, SystemCause::NotPermitted},
      {ETXTBSY, SystemCause::InUse},       {EROFS, SystemCause::ReadOnly},
      {ENOSPC, SystemCause::DeviceFull},   {EDQUOT, SystemCause::QuotaExceeded},
      {EFBIG, SystemCause::FileTooLarge},  {EPIPE, SystemCause::PipeClosed},
      {EIO, SystemCause::DeviceError},     {ENAMETOOLONG, SystemCause::NameTooLong},
      {ELOOP, SystemCause::TooManyLinks},  {EMFILE, SystemCause::TooManyOpen},
      {ENFILE, SystemCause::TooManyOpen},
  };
  const int error = errno;
  for (const auto& known : kCauses) {
    if (known.error == error) return known.cause;
  }
  return SystemCause::Unknown;
}

struct SystemOutput::Files {
  OutputWay way = OutputWay::Stream;
  Descriptor folder;       // Replace: the target's folder
  std::string name;        // Replace: the target's name in it
  std::string temporary;   // Replace: the temporary's name in it
  bool replacing = false;  // Replace: an existing file is replaced
  mode_t mode = 0;         // Replace: the replaced file's permission bits
  Descriptor out;          // where the bytes go: the temporary, or the target itself (Stream)
  Descriptor target;       // Copy: the target, open for writing
  int slot = -1;
  bool committed = false;
  std::uint64_t appended = 0;                // bytes appended to `out` so far
  std::unique_ptr<WriteBehind> writeBehind;  // Replace

  ~Files() {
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
      throw refusal(Refusal::CannotCreate);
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
    if (!fd) throw refusal(Refusal::CannotCreate);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) throw refusal(Refusal::CannotCreate);
    if (!S_ISREG(st.st_mode)) {
      way = OutputWay::Stream;
      out = std::move(fd);
      return;
    }
    way = OutputWay::Copy;
    target = std::move(fd);
    out = unnamedTemporary(stagingFolder);
  }
};

SystemOutput::SystemOutput(const std::string& fileName) : files_(std::make_unique<Files>()) {
  Files& f = *files_;
  Place place = tracePlace(fileName);
  // What the name stands for as the system follows it, /proc's links included.
  struct stat st {};
  const bool exists = stat(fileName.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw refusal(Refusal::CannotCreate);  // a loop, a file taken for a folder
  if (exists && S_ISDIR(st.st_mode)) throw refusal(Refusal::CannotCreate, SystemCause::IsAFolder);
  // A file we may not write stays as it is, although a rename could replace it.
  if (exists && faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0) throw refusal(Refusal::CannotCreate);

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
  if (replaceable && f.openTemporary(place, exists ? &st : nullptr)) {
    f.way = OutputWay::Replace;
    f.writeBehind = std::make_unique<WriteBehind>(f.out.get());
    return;
  }
  f.openDirectly(fileName, same ? place.folder.get() : -1);
}

SystemOutput::~SystemOutput() = default;

OutputWay SystemOutput::way() const { return files_->way; }

void SystemOutput::append(const unsigned char* bytes, std::size_t count) {
  Files& f = *files_;
  if (!writeAll(f.out.get(), bytes, count)) throw refusal(Refusal::WriteFailed);
  f.appended += count;
  if (f.writeBehind) f.writeBehind->wrote(f.appended);
}

void SystemOutput::place(std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
  if (!writeAllAt(files_->out.get(), offset, bytes, count)) throw refusal(Refusal::WriteFailed);
}

void SystemOutput::replaceTarget() {
  Files& f = *files_;
  // A flush ahead that failed says not why.
  if (f.writeBehind && !f.writeBehind->finish()) throw refusal(Refusal::WriteFailed, SystemCause::Unknown);
  // After the last write, which would clear a set-user-ID bit or a file
  // capability again.
  if (f.replacing) carryAttributes(f.folder.get(), f.name, f.out.get(), f.mode);
  if (fsync(f.out.get()) != 0) throw refusal(Refusal::WriteFailed);
  closeChecked(f.out);
  if (renameat(f.folder.get(), f.temporary.c_str(), f.folder.get(), f.name.c_str()) != 0) {
    throw refusal(Refusal::WriteFailed);
  }
  f.committed = true;
  forgetTemporary(f.slot);
  f.slot = -1;
  // The folder is not flushed as well: after a power cut the rename may be
  // lost and the old file found again, which is whole too, and waiting for
  // the folder would cost as much again as the file's own flush.
}

void SystemOutput::copyIntoTarget(std::uint64_t length, std::vector<unsigned char>& chunk) {
  Files& f = *files_;
  // The whole new content is staged; only now is the target touched.
  if (!reserveRoom(f.target.get(), length)) throw refusal(Refusal::WriteFailed);
  {
    // A signal waits until the target is whole again (only SIGKILL or an
    // I/O error can leave it part old, part new). Another of these
    // programs copying into the same file waits for its turn (the lock
    // binds only those that take it; it goes with the descriptor).
    const SignalsBlocked blocked;
    while (flock(f.target.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    if (!copyInto(f.out.get(), f.target.get(), length, chunk) || fsync(f.target.get()) != 0) {
      throw refusal(Refusal::WriteFailed);
    }
  }
  closeChecked(f.target);
  f.out.reset();
  f.committed = true;
}

void SystemOutput::endStream() {
  Files& f = *files_;
  // A block device is flushed, so a failing one is reported; a pipe,
  // terminal or character device has nothing to flush.
  struct stat st {};
  if (fstat(f.out.get(), &st) == 0 && S_ISBLK(st.st_mode) && fsync(f.out.get()) != 0) {
    throw refusal(Refusal::WriteFailed);
  }
  closeChecked(f.out);
  f.committed = true;
}

bool SystemOutput::writesInto(const std::string& inputName) const {
  const Files& f = *files_;
  if (f.way != OutputWay::Stream || !f.out) return false;
  struct stat out {};
  struct stat in {};
  return fstat(f.out.get(), &out) == 0 && stat(inputName.c_str(), &in) == 0 && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

}  // namespace tint
