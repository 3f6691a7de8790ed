// Fuzz target for the TIFF reader, through openImage (see image_fuzzer.h).
#include <cstddef>
#include <cstdint>

#include "image/tiff.h"
#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // LZW's most.
  return fuzzing::fuzzImage(
      data, size, tint::kTiffFormat, [](std::uint64_t bytes) { return 2048 * bytes; }, true);
}
