// Linux: a buffer of a megabyte or more in 2 MB pages where the system lends
// them (buffer.h says what that gains).
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/buffer.h"

namespace tint {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// From half a large page up, rounding to whole large pages wastes at most
// as much as it uses, and saves hundreds of faults.
constexpr std::size_t kMapFrom = kLargePage / 2;

}  // namespace

WorkBuffer::WorkBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  if (bytes < kMapFrom) {
    data_ = static_cast<std::uint8_t*>(::operator new(bytes));
    return;
  }
  if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  // A large page needs an address aligned to its size, which mmap does
  // not promise: map one page more and give back the ends around an
  // aligned run.
  const std::size_t span = rounded + kLargePage;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  const std::size_t head = aligned - start;
  if (head > 0) munmap(p, head);
  if (span - head > rounded) munmap(reinterpret_cast<void*>(aligned + rounded), span - head - rounded);
  data_ = reinterpret_cast<std::uint8_t*>(aligned);
  mapped_ = rounded;
  // Only a request: without large pages the mapping simply stays small-paged.
  madvise(data_, mapped_, MADV_HUGEPAGE);
}

void WorkBuffer::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_ > 0) {
    munmap(data_, mapped_);
  } else {
    ::operator delete(data_);
  }
  data_ = nullptr;
}

}  // namespace tint
