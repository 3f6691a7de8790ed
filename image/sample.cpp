#include "image/sample.h"

#include "platform/simd.h"

namespace tint {

void samplesToBytes(const double* values, std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
#if TINT_SSE2
  // Sixteen at a time: 2.5 times the speed of the loop below with GCC 12,
  // which does not vectorize it (bench: samplesToBytes against
  // sampleToByteLoop, processor time), and 7 times on values that vary
  // unpredictably, where the loop's comparisons are mispredicted.
  for (; i + 16 <= count; i += 16) pairsToBytes16(values + i, bytes + i);
#endif
  for (; i < count; ++i) bytes[i] = sampleToByte(values[i]);
}

void samplesToWords(const double* values, std::uint16_t* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) words[i] = sampleToWord(values[i]);
}

}  // namespace tint
