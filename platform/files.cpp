#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <system_error>
#endif

#include "refusal/refusal.h"

namespace tint {

namespace {

bool isDirectory(const std::string& fileName) {
#ifdef _WIN32
  // The name's bytes in the ANSI code page, as the stream took them.
  const DWORD attributes = GetFileAttributesA(fileName.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  std::error_code ignored;
  return std::filesystem::is_directory(fileName, ignored);
#endif
}

}  // namespace

std::ifstream openInput(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::in | std::ios::binary);
  // Windows refuses to open a directory at all; Linux opens it and fails on
  // the first read. Either way the reason is that it is a directory.
  if (!in) throw Refused(isDirectory(fileName) ? Refusal::IsDirectory : Refusal::CannotOpen);
  if (isDirectory(fileName)) throw Refused(Refusal::IsDirectory);
  return in;
}

bool readExactly(std::istream& in, void* buffer, std::size_t count) {
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

}  // namespace tint
