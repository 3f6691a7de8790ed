// An output file that is replaced whole or not at all.
//
// The bytes go to a temporary file beside the target, named
// ".NAME.tint-XXXXXX" after the target NAME; commit() flushes it to the
// device, closes it and renames it over the target. Until then the target
// keeps its old content (or stays absent); an OutputFile destroyed without
// commit() removes its temporary, and so does SIGINT, SIGTERM or SIGHUP
// arriving while a temporary exists (the program then still ends by that
// signal). Only SIGKILL or a power cut can leave a temporary behind.
//
// Where a rename would break what callers rely on, the target is written
// directly instead, as a plain truncating write: an existing target that is
// not a regular file (a device such as /dev/null, a pipe, a FIFO, a
// terminal), a regular file with more than one hard link, one whose owner or
// group the new file could not be given, and a target whose directory does
// not let a temporary be created. A symbolic link is followed: the file it
// points to is replaced in that file's directory and the link stays a link.
// The replaced file keeps its permission bits, owner and group. A target
// written directly is opened (created when absent) by the constructor but
// truncated only when the first byte is written or at commit(), so a caller
// may still read it in between (see writesInto).
//
// Every failure throws Refused: CannotCreate when the target cannot be
// opened or no temporary can be made for it, WriteFailed for a failed write,
// flush, close or rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "frame/refusal.h"

namespace tint {

class OutputFile {
 public:
  // Opens the target or a temporary for it; a large temporary is flushed to
  // the device as it is written (WriteBehind), so that commit() has little
  // left to wait for.
  explicit OutputFile(const std::string& fileName);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes; buffered, so small writes cost no system call each.
  void write(const void* bytes, std::size_t count);
  // Makes the target hold exactly the bytes written. Call once, last.
  void commit();

  // True when bytes can be placed at any offset (writeAt): a temporary, or a
  // regular file written directly; false for a pipe, a terminal or a device.
  bool seekable() const;
  // Writes count bytes at `offset` from the start of the output, over what
  // is there or beyond its end (a gap in between reads as zeros), after
  // every byte appended so far. The appending write() goes on where it
  // was. Only where seekable(); throws Refused(WriteFailed) on failure.
  void writeAt(std::uint64_t offset, const void* bytes, std::size_t count);

  // True when this output must not be written while the file that inputName
  // names (the same file, by any name) is still being read: a caller that
  // reads that input as it writes must read it whole, and close it, first.
  // On Linux that is the case when the output is written directly into that
  // file rather than into a temporary; on Windows whenever it is that file,
  // since a file still open for reading cannot be replaced there.
  bool writesInto(const std::string& inputName) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tint
