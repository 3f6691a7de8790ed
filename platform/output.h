// An output file that is replaced whole or not at all.
//
// It goes one of three ways, chosen when it is opened:
//
// - Replaced. The bytes go to a temporary file beside the target, named
//   ".NAME.tint-XXXXXX" after the target NAME (NAME cut short when the whole
//   would be longer than the file system allows for a name); commit()
//   flushes it to the device, closes it and renames it over the target. It
//   carries what the target had: on POSIX its owner and group, its
//   permission bits and its extended attributes (ACLs included; one that
//   cannot be set is skipped); on Windows its hidden, system and archive
//   attributes and its own access rights, and ReplaceFileW keeps the rest
//   (streams, creation time). A symbolic link is followed: the file it ends
//   at is replaced in that file's folder and the link stays a link. On POSIX
//   the folder is held by a descriptor, so a folder renamed meanwhile still
//   gets its file.
// - Copied. Where a rename would break what callers rely on, the target is
//   written in place, but only at commit(): a regular file with more than
//   one hard link, one in a folder where no temporary may be made; on POSIX
//   also one whose owner or group the new file could not be given, one named
//   through a descriptor (/dev/fd/N, /proc/self/fd/N, /dev/stdout) and one no
//   longer linked; on Windows one another program holds open for writing
//   but not for renaming. The bytes are staged in a temporary that vanishes
//   when closed (beside the target, or in the system's temporary folder), and
//   commit() copies them over the target, cuts it to their length and
//   flushes it. A write that fails before then leaves the target untouched.
// - Streamed. A target that is not a regular file (a pipe, FIFO, terminal
//   or device such as /dev/null or NUL) takes the bytes as they come.
//
// Until commit() a replaced or copied target keeps its old content (or stays
// absent); an OutputFile destroyed without commit() removes its temporary.
// Each temporary is registered with the process's clean-up, so that once
// the program has asked for it (removeTemporariesOnEnd(), process.h) any
// signal that ends the process (POSIX) or console event (Windows) removes
// it too, and still ends the process as it would have; and on POSIX a
// broken pipe or the file-size limit met by a write is then a failed write,
// not the end of the process. OutputFile itself changes nothing of the
// process. A signal that comes during the copy of commit() waits until the
// copy is done. What can still break the promise: SIGKILL or a power cut
// during the write leaves a temporary behind; SIGKILL, a power cut, an I/O
// error or a full copy-on-write file system during the copy of a copied
// target leaves it part old, part new.
//
// Every failure throws Refused: CannotCreate when the target cannot be
// opened or no temporary can be made for it, WriteFailed for a failed write,
// flush, close, copy or rename, or a write or commit after commit().
//
// The logic of the three ways is output.cpp's, the same on every system;
// what each step does to the files is the system's (output_system.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sink.h"
#include "refusal/refusal.h"

namespace tint {

// A ByteSink (sink.h): the image writers write into it.
class OutputFile final : public ByteSink {
 public:
  // Opens the target or a temporary for it; a large temporary is flushed to
  // the device as it is written (WriteBehind), so that commit() has little
  // left to wait for.
  explicit OutputFile(const std::string& fileName);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes; buffered, so small writes cost no system call each.
  void write(const void* bytes, std::size_t count) override;
  // Makes the target hold exactly the bytes written. Call once, last.
  void commit();

  // True when bytes can be placed at any offset (writeAt): an output that is
  // replaced or copied, whose bytes go to a temporary file; false for one
  // streamed into a pipe, a terminal or a device.
  bool seekable() const override;
  // Writes count bytes at `offset` from the start of the output, over what
  // is there or beyond its end (a gap in between reads as zeros), after
  // every byte appended so far. The appending write() goes on where it
  // was. Only where seekable(); throws Refused(WriteFailed) on failure.
  void writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override;

  // True when this output must not be written while the file that inputName
  // names (the same file, by any name) is still being read: a caller that
  // reads that input as it writes must read it whole, and close it, first.
  // On Linux only a streamed output can be that: a replaced or copied file is
  // not touched before commit(), so reading it meanwhile is safe. On Windows
  // whenever it is that file, since a file still open for reading cannot be
  // replaced there.
  bool writesInto(const std::string& inputName) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tint
