// glibc serves a block of 128 KB or more (a threshold it raises as such
// blocks are freed) with a fresh mapping and unmaps it when it is freed, so
// each large temporary is faulted in page by page anew, and on a virtual
// machine a fresh page costs far more than the arithmetic done on it (see
// bench/README.md).
#include <malloc.h>

#include <limits>

#include "platform/process.h"

namespace tint {

void keepFreedMemory() noexcept {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

}  // namespace tint
