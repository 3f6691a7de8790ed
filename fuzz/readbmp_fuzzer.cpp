// Fuzz target for the BMP reader, through openImage (see image_fuzzer.h).
#include <cstddef>
#include <cstdint>

#include "image/bmp.h"
#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each pixel takes at least three bytes of the file.
  return fuzzing::fuzzImage(
      data, size, tint::kBmpFormat, [](std::uint64_t bytes) { return bytes / 3; }, true);
}
