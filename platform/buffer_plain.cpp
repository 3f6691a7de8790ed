// Where large pages are not asked for: ordinary memory.
#include <cstdint>
#include <new>

#include "platform/buffer.h"

namespace tint {

WorkBuffer::WorkBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes > 0) data_ = static_cast<std::uint8_t*>(::operator new(bytes));
}

void WorkBuffer::release() noexcept {
  if (data_ == nullptr) return;
  ::operator delete(data_);
  data_ = nullptr;
}

}  // namespace tint
