// Working memory for the large buffers of a computation: the correction's
// tables, tintapply's blocks of rows.
//
// The first touch of each fresh page of memory costs a fault, and on virtual
// machines those faults are most of the cost of filling a megabyte. On Linux
// a buffer of a megabyte or more is therefore mapped in 2 MB pages where the
// system lends them (transparent huge pages, asked for with madvise): one
// fault where there would be 512. Elsewhere, or when the system declines, it
// is ordinary memory; either way the contents start undefined.
//
// What it gains: tintapply on a 12-megapixel BMP takes about 900 faults
// fewer (169 against 1,060), and its system time falls from about 0.04 s to
// 0.02 s of a run of 0.08 to 0.10 s (the 2-core virtual machine of
// bench/README.md, /usr/bin/time, five runs each way); without it tintapply
// took 1.2 to 1.3 times as long, in paired runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tint {

class WorkBuffer {
 public:
  WorkBuffer() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit WorkBuffer(std::size_t bytes);
  ~WorkBuffer();
  WorkBuffer(WorkBuffer&& other) noexcept;
  WorkBuffer& operator=(WorkBuffer&& other) noexcept;
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped when the memory is a mapping, else 0
};

}  // namespace tint
