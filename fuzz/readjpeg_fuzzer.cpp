// Fuzz target for the JPEG reader, through openImage (see image_fuzzer.h).
// A JPEG file is not written back: its compression loses.
#include <cstddef>
#include <cstdint>

#include "image/jpeg.h"
#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One bit a block of arithmetic-coded data.
  return fuzzing::fuzzImage(
      data, size, tint::kJpegFormat, [](std::uint64_t bytes) { return 8192 * bytes; }, false);
}
