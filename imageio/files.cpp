/*
 * Opens binary input streams and reads blocks of exact size from them.
 */
#include "imageio/files.h"

#include <filesystem>
#include <system_error>

#include "imageio/errors.h"

namespace tint {

std::ifstream openInput(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::in | std::ios::binary);
  if (!in) throw Refused(Refusal::CannotOpen);
  // If the query itself fails, is_directory returns false and the stream is still returned.
  std::error_code ignored;
  if (std::filesystem::is_directory(fileName, ignored)) throw Refused(Refusal::IsDirectory);
  return in;
}

bool readExactly(std::istream& in, void* buffer, std::size_t count) {
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
  // Getting 10 of 14 bytes leaves gcount at 10, hence false.
  return static_cast<std::size_t>(in.gcount()) == count;
}

}  // namespace tint
