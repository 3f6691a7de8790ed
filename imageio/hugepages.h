// Large images live in blocks of hundreds of megabytes, and on Linux every
// 4 KiB page of a fresh block costs a fault when it is first written. Asking
// for transparent huge pages on such a block, before it is touched, cuts the
// faults by a factor of 512. Only a hint: contents and results do not change.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tint {

inline void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The same for an Eigen matrix or vector's storage.
template <class Dense>
void adviseHugePages(Dense& m) {
  adviseHugePages(m.data(), static_cast<std::size_t>(m.size()) * sizeof(*m.data()));
}

}  // namespace tint
