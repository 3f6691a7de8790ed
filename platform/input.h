// A file opened by name for reading, as a ByteSource.
//
// Reads are buffered, so the small reads of a format library cost no system
// call each, and a large read goes straight into the caller's memory. The
// system's part (opening, reading, moving, the length) is in one back end
// per system (input_posix.cpp, input_windows.cpp, chosen by CMake); the rest
// is here, once.
//
// An input whose length cannot be learned (a pipe, a terminal) is read in
// order only: seek() fails and length() throws. A later change may spool
// such an input into an unnamed temporary file when it is opened, behind
// the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/source.h"

namespace tint {

namespace system_input {
struct File;  // the system's handle of an open file (input_system.h)
struct Closer {
  void operator()(File* file) const noexcept;
};
}  // namespace system_input

class InputFile final : public ByteSource {
 public:
  // Opens the file for reading. Throws Refused: IsDirectory for a folder,
  // CannotOpen for anything else that cannot be opened.
  explicit InputFile(const std::string& fileName);

  std::size_t read(void* buffer, std::size_t count) override;
  bool seek(std::uint64_t offset) override;
  std::uint64_t position() const override { return filePosition_ - (end_ - next_); }
  std::uint64_t length() override;

 private:
  std::unique_ptr<system_input::File, system_input::Closer> file_;
  std::vector<unsigned char> buffer_;
  std::size_t next_ = 0;            // the next byte to hand out in buffer_
  std::size_t end_ = 0;             // the end of what buffer_ holds
  std::uint64_t filePosition_ = 0;  // the file's own position: just after buffer_'s bytes
};

}  // namespace tint
