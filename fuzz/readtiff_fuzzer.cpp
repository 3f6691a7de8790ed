// Fuzz target for the TIFF reader, through openImage (see image_fuzzer.h).
#include <cstddef>
#include <cstdint>

#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::fuzzImage(data, size, tint::ImageFormat::Tiff, 2048);
}
