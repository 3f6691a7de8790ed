// The system's side of an OutputFile (output.h), written once per system
// (output_posix.cpp, output_windows.cpp; CMake builds the one that fits).
// output.cpp holds what is the same everywhere: the buffer, the lengths
// written and placed, and which of these steps comes when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "refusal/refusal.h"

namespace tint {

// The three ways an output goes, as output.h describes them.
enum class OutputWay {
  Replace,  // a temporary beside the target, put in its place at commit
  Copy,     // the content staged, copied into the target at commit
  Stream,   // straight into the target (a pipe, a terminal, a device)
};

class SystemOutput {
 public:
  // Opens the target named (never empty), or a temporary for it, and so
  // chooses the way. Throws Refused(CannotCreate).
  explicit SystemOutput(const std::string& fileName);
  // Closes what is open; a temporary not committed is removed.
  ~SystemOutput();
  SystemOutput(const SystemOutput&) = delete;
  SystemOutput& operator=(const SystemOutput&) = delete;

  OutputWay way() const;

  // Appends the bytes after those appended before. Throws
  // Refused(WriteFailed).
  void append(const unsigned char* bytes, std::size_t count);
  // Writes the bytes at an offset of the temporary or the staged content
  // (Replace and Copy only), leaving the appending where it was. Throws
  // Refused(WriteFailed).
  void place(std::uint64_t offset, const unsigned char* bytes, std::size_t count);

  // The commit of each way, called once, after the last append. Each throws
  // Refused(WriteFailed) when a step fails.
  // Replace: the temporary made durable and closed, then put in the
  // target's place.
  void replaceTarget();
  // Copy: the first `length` bytes staged copied over the start of the
  // target through `chunk` (the caller's spare memory), the target cut there
  // and made durable.
  void copyIntoTarget(std::uint64_t length, std::vector<unsigned char>& chunk);
  // Stream: the target closed (a block device flushed first).
  void endStream();

  // OutputFile::writesInto.
  bool writesInto(const std::string& inputName) const;

 private:
  struct Files;
  std::unique_ptr<Files> files_;
};

// Why the system refused a step, as far as it tells: found per system,
// put into words once (output.cpp).
enum class SystemCause {
  Unknown,
  NoSuchFolder,   // a folder on the path does not exist
  NotAFolder,     // a part of the path is a file
  IsAFolder,      // the name is a folder's
  NotPermitted,   // no permission, or a file the user may not write
  InUse,          // another program holds the file in a way that excludes this one
  ReadOnly,       // a read-only file system or medium
  DeviceFull,     // no space left on the device
  QuotaExceeded,  // the user's disk quota is used up
  FileTooLarge,   // the file-size limit (the process's or the file system's)
  PipeClosed,     // the pipe's reader has gone
  DeviceError,    // an input/output error
  NameTooLong,    // a name or a path longer than the system takes
  TooManyLinks,   // too many symbolic links on the way (a loop)
  TooManyOpen,    // no descriptor or handle to be had
};

// The cause of the system call that failed last in this thread (errno,
// GetLastError()).
SystemCause lastSystemCause();

// The refusal, its sentence naming the cause where one is known: "writing
// it failed: no space is left on the device".
Refused refusal(Refusal reason, SystemCause cause = lastSystemCause());

// ".tint-XXXXXX": the part of a temporary's name after the target's, six
// characters drawn from the clock, the process and a counter of tries, so
// that a clash (which creating the file exclusively catches) is rare.
std::string temporaryTail(std::uint64_t clock, std::uint64_t process, std::uint64_t counter);

}  // namespace tint
