// Fuzz target for the WebP reader, through openImage (see image_fuzzer.h).
#include <cstddef>
#include <cstdint>

#include "image/webp.h"
#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A lossy image's bound (webp.cpp), or the format's largest image, which
  // a lossless one of any size may claim.
  return fuzzing::fuzzImage(
      data, size, tint::kWebpFormat, [](std::uint64_t) { return std::uint64_t{16383} * 16383; }, true,
      std::uint64_t{1} << 22);
}
