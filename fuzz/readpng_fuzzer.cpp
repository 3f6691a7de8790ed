// Fuzz target for the PNG reader, through openImage (see image_fuzzer.h).
#include <cstddef>
#include <cstdint>

#include "image/png.h"
#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // 1-bit samples at Deflate's most.
  return fuzzing::fuzzImage(
      data, size, tint::kPngFormat, [](std::uint64_t bytes) { return 8 * 1032 * bytes; }, true);
}
