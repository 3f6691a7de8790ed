// isStandardOutput on Windows: the volume serial number and file index.
#include <windows.h>

#include "platform/identity.h"

namespace tint {

namespace {

bool sameFile(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  // A file index is unique only within its volume, so the serial number must match as well as both
  // halves of the index.
  return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool isStandardOutput(const std::string& fileName) noexcept {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) return false;
  // Asking for attributes alone and sharing everything lets this open succeed beside handles
  // already in use; backup semantics admit directories too.
  const HANDLE named =
      CreateFileA(fileName.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  // Compared while both handles are open, since an index may be reused once its file is gone.
  const bool same = sameFile(out, named);
  CloseHandle(named);
  return same;
}

}  // namespace tint
