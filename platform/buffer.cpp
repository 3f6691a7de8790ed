// What a WorkBuffer is on every system; where its memory comes from is the
// system's (buffer_linux.cpp, buffer_plain.cpp).
#include "platform/buffer.h"

#include <utility>

namespace tint {

WorkBuffer::~WorkBuffer() { release(); }

WorkBuffer::WorkBuffer(WorkBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

WorkBuffer& WorkBuffer::operator=(WorkBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

}  // namespace tint
