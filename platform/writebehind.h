// Flushing an output to the device while it is still being written.
//
// Replacing a file whole ends with a flush (fsync) that waits until the
// device holds the new file. On some machines a flush costs in proportion to
// what it makes durable, even when the writes themselves are done: on the
// 2-core virtual machine of bench/README.md, 22 ms for 36 MB written and
// waited for in 1 MB steps, 1 ms for 4 KB. Left to the end, that wait comes on
// top of everything else. WriteBehind has it done as the file grows: past
// its first 256 KB, and again every 2 MB, it starts the device's writes of
// what is new and asks a thread of its own for a flush (fdatasync), so that
// the final flush finds 1 to 5 ms left instead of 20 to 60, and tintapply on
// a 12-megapixel image took 2.33 times as long as cat of the same file
// instead of 4.08 (bench/README.md). The first flush also carries what the
// file system had pending: a journal commit, the discarding of the blocks
// freed by the file replaced last time.
//
// On Linux only; elsewhere every call does nothing, and the final flush does
// it all. It only ever waits for the device: it never changes what the file
// holds, and the final flush and its check are made as before.
#pragma once

#include <cstdint>
#include <memory>

namespace tint {

class WriteBehind {
 public:
  // For the descriptor of a regular file being written from its start, which
  // must stay open until finish() or the destructor has returned. Never
  // throws: without the memory or a thread to be had it does nothing.
  explicit WriteBehind(int fd) noexcept;
  // Waits for the flush under way, if any, and drops the rest (the output is
  // being abandoned).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Told after each write, with how many bytes the file holds now.
  void wrote(std::uint64_t total) noexcept;

  // Carries out every flush asked for so far and ends the thread. False when
  // any of them failed: the system reports a device's error to one flush
  // only, so the caller's own final flush might find nothing wrong.
  bool finish() noexcept;

 private:
  struct Flusher;
  std::unique_ptr<Flusher> flusher_;
  int fd_;
  std::uint64_t scheduled_ = 0;  // bytes whose writes to the device were started
};

}  // namespace tint
