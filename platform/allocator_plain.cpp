// An allocator without glibc's settings: it keeps its own ways.
#include "platform/process.h"

namespace tint {

void keepFreedMemory() noexcept {}

}  // namespace tint
