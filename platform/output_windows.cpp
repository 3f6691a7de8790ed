// The ways an output goes on Windows (output.h), with the Windows means to
// them. An existing target is replaced by ReplaceFileW, which keeps what the
// replaced file has that the new one lacks (its security descriptor,
// attributes, creation time, alternate data streams) and, where that fails,
// by MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); an
// absent one is made by MoveFileExW. The temporary is flushed first by
// FlushFileBuffers.
//
// File names arrive as bytes in the ANSI code page, as the C runtime hands
// them to main(). They are converted once, exactly as the ...A file
// functions convert them (names_windows.h), and the rest works on the UTF-16
// form: splitting a Shift_JIS name into folder and file on its bytes would
// take the second byte of characters such as 0x95 0x5C for a backslash.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/cleanup_windows.h"
#include "platform/names_windows.h"
#include "platform/output_system.h"
#include "refusal/refusal.h"

namespace tint {

namespace {

// Where the folder part of a path ends: after its last separator, or after
// the drive of a drive-relative name such as "C:name".
std::size_t fileNameStart(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring::npos) return separator + 1;
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

// The path of a temporary beside `path`: ".NAME.tint-XXXXXX" in its folder,
// NAME cut short (never between the two halves of a surrogate pair) where
// the name would pass the 255 characters a file system takes, or the whole
// path the MAX_PATH characters the file functions take when the target's
// own path is within them. Empty when not even an empty NAME fits.
std::wstring temporaryBeside(const std::wstring& path, unsigned attempt) {
  const std::size_t start = fileNameStart(path);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const std::string ascii = temporaryTail(static_cast<std::uint64_t>(now.QuadPart), GetCurrentProcessId(), attempt);
  const std::wstring tail(ascii.begin(), ascii.end());
  std::size_t room = 255 - 1 - tail.size();
  const DWORD full = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (full != 0 && full <= MAX_PATH) {  // the length with its terminating null
    const std::size_t fullFolder = full - 1 - (path.size() - start);
    if (fullFolder + 1 + tail.size() > MAX_PATH - 1) return std::wstring();
    room = std::min(room, MAX_PATH - 1 - fullFolder - 1 - tail.size());
  }
  std::wstring stem = path.substr(start);
  if (stem.size() > room) {
    std::size_t cut = room;
    if (cut > 0 && stem[cut - 1] >= 0xD800 && stem[cut - 1] <= 0xDBFF) --cut;
    stem.resize(cut);
  }
  return path.substr(0, start) + L"." + stem + tail;
}

// Writes everything, at the handle's own position or, given `at`, at an
// offset (which moves the handle's position too); WriteFile takes at most
// 4 GiB - 1 per call.
bool writeAll(HANDLE file, const unsigned char* data, std::size_t count, const std::uint64_t* at = nullptr) {
  std::uint64_t offset = at != nullptr ? *at : 0;
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, at != nullptr ? &where : nullptr) || written == 0) return false;
    data += written;
    offset += written;
    count -= written;
  }
  return true;
}

// The access rights of an existing file that a new file in the same folder
// would not get by itself: set explicitly on it, or cut off from the folder's.
// Null when there are none (the new file inherits the same) or they cannot be
// read (a file system without them).
struct KeptAccess {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  bool isProtected = false;
  ~KeptAccess() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
};

void readKeptAccess(const std::wstring& path, KeptAccess& kept) {
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &kept.dacl,
                            nullptr, &kept.descriptor) != ERROR_SUCCESS) {
    kept.descriptor = nullptr;
    kept.dacl = nullptr;
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  kept.isProtected =
      GetSecurityDescriptorControl(kept.descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
  bool explicitEntry = false;
  ACL_SIZE_INFORMATION size{};
  if (kept.dacl != nullptr && GetAclInformation(kept.dacl, &size, sizeof size, AclSizeInformation)) {
    for (DWORD i = 0; i < size.AceCount && !explicitEntry; ++i) {
      void* entry = nullptr;
      if (GetAce(kept.dacl, i, &entry))
        explicitEntry = (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0;
    }
  }
  if (!kept.isProtected && !explicitEntry) {
    LocalFree(kept.descriptor);
    kept.descriptor = nullptr;
    kept.dacl = nullptr;
  }
}

struct FileIdentity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
};

bool identityOf(HANDLE file, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path as the file functions complete it (current folder and drive
// added); the path itself when it cannot be completed.
std::wstring fullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (got == 0 || got >= length) return path;
  full.resize(got);
  return full;
}

// A file to stage content in, beside `path` or else in the system's
// temporary folder: it is deleted when closed, however the process ends.
HANDLE stagingFile(const std::wstring& path) {
  const auto makeBeside = [](const std::wstring& besides) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::wstring candidate = temporaryBeside(besides, attempt);
      if (candidate.empty()) return INVALID_HANDLE_VALUE;
      const HANDLE file =
          CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (file != INVALID_HANDLE_VALUE) return file;
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
  };
  if (!path.empty()) {
    const HANDLE beside = makeBeside(path);
    if (beside != INVALID_HANDLE_VALUE) return beside;
  }
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
  return makeBeside(std::wstring(folder, length) + L"tint-stage");
}

// Copies the first `size` bytes of `from` over the start of `to` and cuts
// `to` there.
bool copyInto(HANDLE from, HANDLE to, std::uint64_t size, std::vector<unsigned char>& chunk) {
  chunk.resize(chunk.capacity());
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(from, zero, nullptr, FILE_BEGIN) || !SetFilePointerEx(to, zero, nullptr, FILE_BEGIN)) {
    return false;
  }
  for (std::uint64_t left = size; left > 0;) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(chunk.size(), left));
    DWORD got = 0;
    if (!ReadFile(from, chunk.data(), want, &got, nullptr) || got == 0) return false;
    if (!writeAll(to, chunk.data(), got)) return false;
    left -= got;
  }
  chunk.clear();
  return SetEndOfFile(to) != 0;
}

// Whatever CloseHandle says, the handle is gone: never retried.
void closeChecked(HANDLE& handle) {
  if (!CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE))) throw refusal(Refusal::WriteFailed);
}

}  // namespace

SystemCause lastSystemCause() {
  static constexpr struct {
    DWORD error;
    SystemCause cause;
  } kCauses[] = {
      {ERROR_PATH_NOT_FOUND, SystemCause::NoSuchFolder},
      {ERROR_INVALID_DRIVE, SystemCause::NoSuchFolder},
      {ERROR_DIRECTORY, SystemCause::NotAFolder},
      {ERROR_ACCESS_DENIED, SystemCause::NotPermitted},
      {ERROR_SHARING_VIOLATION, SystemCause::InUse},
      {ERROR_LOCK_VIOLATION, SystemCause::InUse},
      {ERROR_USER_MAPPED_FILE, SystemCause::InUse},
      {ERROR_WRITE_PROTECT, SystemCause::ReadOnly},
      {ERROR_DISK_FULL, SystemCause::DeviceFull},
      {ERROR_HANDLE_DISK_FULL, SystemCause::DeviceFull},
      {ERROR_FILE_TOO_LARGE, SystemCause::FileTooLarge},
      {ERROR_BROKEN_PIPE, SystemCause::PipeClosed},
      {ERROR_NO_DATA, SystemCause::PipeClosed},
      {ERROR_CRC, SystemCause::DeviceError},
      {ERROR_IO_DEVICE, SystemCause::DeviceError},
      {ERROR_FILENAME_EXCED_RANGE, SystemCause::NameTooLong},
      {ERROR_CANT_RESOLVE_FILENAME, SystemCause::TooManyLinks},
      {ERROR_TOO_MANY_OPEN_FILES, SystemCause::TooManyOpen},
  };
  const DWORD error = GetLastError();
  for (const auto& known : kCauses) {
    if (known.error == error) return known.cause;
  }
  return SystemCause::Unknown;
}

struct SystemOutput::Files {
  OutputWay way = OutputWay::Stream;
  std::wstring name;                         // the caller's name, as the file functions read it
  std::wstring target;                       // the file a rename replaces (links followed)
  std::wstring temporary;                    // Replace: the temporary's path
  bool replacing = false;                    // Replace: an existing file is replaced
  HANDLE file = INVALID_HANDLE_VALUE;        // where the bytes go
  HANDLE targetFile = INVALID_HANDLE_VALUE;  // Copy: the target, open for writing
  bool createdTarget = false;                // Copy: the target was made by this object
  bool remembered = false;
  bool committed = false;
  bool keepTemporary = false;  // the only whole copy left: never removed

  ~Files() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (targetFile != INVALID_HANDLE_VALUE) CloseHandle(targetFile);
    if (createdTarget && !committed) DeleteFileW(name.c_str());
    if (!temporary.empty() && !committed && !keepTemporary) DeleteFileW(temporary.c_str());
    if (remembered) forgetTemporary(&temporary);
  }

  // The target itself, opened now: a disk file is written at commit, its
  // content staged meanwhile; a device or pipe takes the bytes as they come.
  void openDirectly() {
    // Others may go on reading it.
    targetFile = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (targetFile == INVALID_HANDLE_VALUE) throw refusal(Refusal::CannotCreate);
    createdTarget = GetLastError() != ERROR_ALREADY_EXISTS;
    if (GetFileType(targetFile) != FILE_TYPE_DISK) {
      way = OutputWay::Stream;
      file = std::exchange(targetFile, INVALID_HANDLE_VALUE);
      createdTarget = false;
      return;
    }
    way = OutputWay::Copy;
    file = stagingFile(name);
    if (file == INVALID_HANDLE_VALUE) throw refusal(Refusal::CannotCreate);
  }

  // A temporary beside the target, with the target's attributes and the
  // access rights it had of its own. False when the folder does not let one
  // be made or the rights cannot be carried over: the caller writes directly.
  bool openTemporary(DWORD attributes, const KeptAccess* kept) {
    if (fileNameStart(target) == target.size()) return false;  // no file name to put beside
    for (unsigned attempt = 0;; ++attempt) {
      const std::wstring candidate = temporaryBeside(target, attempt);
      if (candidate.empty()) return false;  // no name fits beside it
      {
        // Remembered under the lock before it exists, so no event can come
        // between its creation and its being known.
        const std::lock_guard<std::mutex> guard(temporariesLock());
        file = CreateFileW(candidate.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          temporary = candidate;
          rememberTemporary(&temporary);
          remembered = true;
          break;
        }
      }
      const DWORD error = GetLastError();
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      // Only a folder we may not write in (or a name too long to add the
      // tail to) falls back to the direct way; a full disk or a missing
      // folder must not truncate the target.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_FILENAME_EXCED_RANGE) {
        return false;
      }
      throw refusal(Refusal::CannotCreate);
    }
    if (kept != nullptr && kept->descriptor != nullptr) {
      const SECURITY_INFORMATION what =
          DACL_SECURITY_INFORMATION |
          (kept->isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
      if (SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, kept->dacl, nullptr) != ERROR_SUCCESS) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        DeleteFileW(temporary.c_str());
        forgetTemporary(&temporary);
        remembered = false;
        temporary.clear();
        return false;
      }
    }
    way = OutputWay::Replace;
    return true;
  }
};

SystemOutput::SystemOutput(const std::string& fileName) : files_(std::make_unique<Files>()) {
  Files& f = *files_;
  f.name = fromFileApiBytes(fileName);
  if (f.name.empty()) throw refusal(Refusal::CannotCreate, SystemCause::Unknown);
  f.target = f.name;

  // What the name stands for now, links followed. Reading attributes is not
  // hindered by other processes' sharing modes.
  const HANDLE existing = CreateFileW(f.name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    // Absent (or not to be looked at): a new file, made through a temporary
    // when the folder allows; a missing folder fails there.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && f.openTemporary(FILE_ATTRIBUTE_NORMAL, nullptr)) return;
    f.openDirectly();
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(existing, &info) != 0;
  const bool onDisk = GetFileType(existing) == FILE_TYPE_DISK;
  bool replaceable = known && onDisk && info.nNumberOfLinks == 1;
  if (replaceable && (GetFileAttributesW(f.name.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: replace the file it ends at, in that file's folder.
    const DWORD length = GetFinalPathNameByHandleW(existing, nullptr, 0, VOLUME_NAME_DOS);
    std::wstring final(length, L'\0');
    const DWORD got = length == 0 ? 0 : GetFinalPathNameByHandleW(existing, final.data(), length, VOLUME_NAME_DOS);
    if (got == 0 || got >= length) {
      replaceable = false;
    } else {
      final.resize(got);
      f.target = final;
    }
  }
  CloseHandle(existing);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw refusal(Refusal::CannotCreate, SystemCause::IsAFolder);
  }
  // A read-only file stays as it is, although a rename could replace it.
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    throw refusal(Refusal::CannotCreate, SystemCause::NotPermitted);
  }

  if (replaceable) {
    // A rename needs the right to delete the old file, and no other process
    // may hold it open without sharing deletion (a viewer showing it, say).
    const HANDLE probe = CreateFileW(f.target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      replaceable = false;  // the direct way may still be allowed, or says why not
    } else {
      CloseHandle(probe);
    }
  }
  if (replaceable) {
    // Whole paths from here on: ReplaceFileW needs the folder to put the
    // old file aside in (Wine's finds none in a bare name).
    f.target = fullPath(f.target);
    KeptAccess kept;
    readKeptAccess(f.target, kept);
    // The hidden, system and archive attributes carry over; read-only was
    // refused above. (ReplaceFileW keeps them too; MoveFileExW, its
    // fallback, would not.)
    const DWORD carried = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (f.openTemporary(carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL, &kept)) {
      f.replacing = true;
      return;
    }
  }
  f.openDirectly();
}

SystemOutput::~SystemOutput() = default;

OutputWay SystemOutput::way() const { return files_->way; }

void SystemOutput::append(const unsigned char* bytes, std::size_t count) {
  if (!writeAll(files_->file, bytes, count)) throw refusal(Refusal::WriteFailed);
}

void SystemOutput::place(std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
  // A write at an offset moves a synchronous handle's file pointer: the
  // appending position is kept and put back.
  const HANDLE file = files_->file;
  LARGE_INTEGER zero{};
  LARGE_INTEGER appendAt{};
  if (!SetFilePointerEx(file, zero, &appendAt, FILE_CURRENT) || !writeAll(file, bytes, count, &offset) ||
      !SetFilePointerEx(file, appendAt, nullptr, FILE_BEGIN)) {
    throw refusal(Refusal::WriteFailed);
  }
}

void SystemOutput::replaceTarget() {
  Files& f = *files_;
  if (!FlushFileBuffers(f.file)) throw refusal(Refusal::WriteFailed);
  closeChecked(f.file);
  // Under the lock, so a console event sees the temporary either still
  // there or already the target, never a name it could wrongly remove.
  const std::lock_guard<std::mutex> guard(temporariesLock());
  bool moved = f.replacing && ReplaceFileW(f.target.c_str(), f.temporary.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!moved) {
    // Nothing replaced (an absent target, a file system without what
    // ReplaceFileW keeps), or the old file already moved away and the new
    // one left under its temporary name: a plain move then.
    const bool oldGone = f.replacing && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    moved = MoveFileExW(f.temporary.c_str(), f.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) {
      f.keepTemporary = oldGone;
      throw refusal(Refusal::WriteFailed);
    }
  }
  f.committed = true;
  forgetTemporaryLocked(&f.temporary);
  f.remembered = false;
}

void SystemOutput::copyIntoTarget(std::uint64_t length, std::vector<unsigned char>& chunk) {
  Files& f = *files_;
  {
    // Held while the target is part old, part new: a console event waits
    // for the lock, and so for the copy to end.
    const std::lock_guard<std::mutex> guard(temporariesLock());
    if (!copyInto(f.file, f.targetFile, length, chunk) || !FlushFileBuffers(f.targetFile)) {
      throw refusal(Refusal::WriteFailed);
    }
  }
  closeChecked(f.targetFile);
  CloseHandle(std::exchange(f.file, INVALID_HANDLE_VALUE));  // the staged content vanishes
  f.committed = true;
}

void SystemOutput::endStream() {
  Files& f = *files_;
  closeChecked(f.file);
  f.committed = true;
}

bool SystemOutput::writesInto(const std::string& inputName) const {
  const Files& f = *files_;
  // Here a file that is open for reading cannot be replaced either: the C
  // runtime opens without sharing deletion, so the move over the target
  // fails while the input is still open. Whether written directly or by a
  // move, the same file must be read whole and closed first.
  FileIdentity out;
  if (f.way != OutputWay::Replace) {
    const HANDLE target = f.way == OutputWay::Copy ? f.targetFile : f.file;
    if (target == INVALID_HANDLE_VALUE || !identityOf(target, out)) return false;
  } else {
    const HANDLE target = CreateFileW(f.target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    const bool known = identityOf(target, out);
    CloseHandle(target);
    if (!known) return false;
  }
  const HANDLE in = CreateFileA(inputName.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  FileIdentity other;
  const bool same =
      identityOf(in, other) && other.volume == out.volume && other.high == out.high && other.low == out.low;
  CloseHandle(in);
  return same;
}

}  // namespace tint
