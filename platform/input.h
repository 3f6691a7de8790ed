// A file opened by name for reading, as a ByteSource.
//
// Reads are buffered, so the small reads of a format library cost no system
// call each, and a large read goes straight into the caller's memory. The
// system's part (opening, reading, moving, the length) is in one back end
// per system (input_posix.cpp, input_windows.cpp, chosen by CMake); the rest
// is here, once.
//
// An input whose length cannot be learned (a pipe, /dev/stdin on one, a
// process substitution) is read in order, straight from the pipe, as long
// as nothing asks for more: a parameter file is read that way. Once a
// reader asks for its length, or to move beyond what the buffer holds, the
// pipe is read to its end and its bytes kept: in memory when they are few
// (at most 16 MiB, and no more than the memory limit, memorylimit.h),
// otherwise in a temporary file that has no name or is removed when closed
// (O_TMPFILE or a name unlinked at once in $TMPDIR or /tmp; on Windows a
// file deleted on close in the user's temporary folder), so that it is gone
// however the program ends. From then on the input is read as a file is.
// That is possible while every byte read so far is still in the buffer,
// as it is for the image readers, which ask for the length first.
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
  std::uint64_t position() const override;
  // Throws Refused(UnknownLength) for a pipe whose first bytes have already
  // gone by, or whose bytes could not be kept (the sentence says why).
  std::uint64_t length() override;

 private:
  // A pipe's bytes, kept as the comment above says. False when the bytes
  // read so far are no longer all in the buffer; throws Refused as length().
  bool spool();

  std::unique_ptr<system_input::File, system_input::Closer> file_;
  std::unique_ptr<system_input::File, system_input::Closer> pipe_;  // a pipe whose bytes are in file_
  std::unique_ptr<MemorySource> held_;                              // a pipe's bytes, when kept in memory
  std::vector<unsigned char> buffer_;
  std::size_t next_ = 0;            // the next byte to hand out in buffer_
  std::size_t end_ = 0;             // the end of what buffer_ holds
  std::uint64_t filePosition_ = 0;  // the file's own position: just after buffer_'s bytes
};

}  // namespace tint
