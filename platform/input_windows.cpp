// InputFile's system part on Windows: a file HANDLE. The name's bytes are in
// the ANSI code page, as every file name the programs take.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/input_system.h"
#include "refusal/refusal.h"

namespace tint::system_input {

struct File {
  HANDLE handle;
};

File* open(const std::string& fileName) {
  // Shared as the C runtime's fopen shares a file it reads: others may read
  // and write it meanwhile, but not delete or rename it.
  const HANDLE handle = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Windows refuses to open a folder as a file.
    const DWORD attributes = GetFileAttributesA(fileName.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    throw Refused(folder ? Refusal::IsDirectory : Refusal::CannotOpen);
  }
  return new File{handle};
}

void close(File* file) noexcept {
  if (file == nullptr) return;
  CloseHandle(file->handle);
  delete file;
}

std::size_t read(File& file, void* buffer, std::size_t count) noexcept {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.handle, out + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

bool seek(File& file, std::uint64_t offset) noexcept {
  if (GetFileType(file.handle) != FILE_TYPE_DISK || offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file.handle, to, nullptr, FILE_BEGIN) != 0;
}

bool length(File& file, std::uint64_t& bytes) noexcept {
  LARGE_INTEGER size;
  if (GetFileType(file.handle) != FILE_TYPE_DISK || !GetFileSizeEx(file.handle, &size)) return false;
  bytes = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

}  // namespace tint::system_input
