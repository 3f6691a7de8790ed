// A hint to the processor: memory about to be read, fetched into its cache
// meanwhile. It changes no result, only when the memory arrives; where the
// compiler offers no such instruction it is compiled to nothing.
#pragma once

namespace tint {

// Starts bringing the cache line holding `address` in for reading. The
// address need not be valid: a hint never faults.
inline void prefetch(const void* address) {
#if defined(__GNUC__)  // GCC and Clang, MinGW's included
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

}  // namespace tint
