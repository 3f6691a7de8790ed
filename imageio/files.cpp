#include "imageio/files.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace tint {

std::ifstream openInput(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::in | std::ios::binary);
  if (!in) throw std::exception();
  std::error_code ignored;
  if (std::filesystem::is_directory(fileName, ignored)) throw std::exception();
  return in;
}

std::ofstream openOutput(const std::string& fileName) {
  std::ofstream out(fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out) throw std::exception();
  return out;
}

bool readExactly(std::istream& in, void* buffer, std::size_t count) {
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

void finishOutput(std::ofstream& out) {
  out.close();
  if (!out) throw std::exception();
}

}  // namespace tint
