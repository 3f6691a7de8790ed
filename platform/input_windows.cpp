// InputFile's system part on Windows: a file HANDLE. The name's bytes are in
// the ANSI code page, as every file name the programs take.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/input_system.h"
#include "platform/output_system.h"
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

File* temporary() {
  // In the user's temporary folder, deleted by the system when its last
  // handle is closed, whatever ends the process.
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  for (unsigned attempt = 0; length != 0 && length <= MAX_PATH && attempt < 100; ++attempt) {
    const std::string tail = temporaryTail(GetTickCount64(), GetCurrentProcessId(), attempt);
    const std::wstring name = std::wstring(folder, length) + L"tint-pipe" + std::wstring(tail.begin(), tail.end());
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return new File{handle};
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  throw Refused(Refusal::UnknownLength, "it is a pipe, and no temporary file could be made to keep its bytes");
}

bool write(File& file, const void* bytes, std::size_t count) noexcept {
  const auto* data = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    count -= written;
  }
  return true;
}

}  // namespace tint::system_input
