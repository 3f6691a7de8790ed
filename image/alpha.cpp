#include "image/alpha.h"

#include <limits>

namespace tint {

namespace {

// round(s × M / a), halves up, at most M: (2sM + a) / 2a in integers.
template <class Sample>
Sample colourOf(Sample stored, Sample alpha) {
  constexpr std::uint64_t most = std::numeric_limits<Sample>::max();
  if (alpha == 0) return 0;
  const std::uint64_t a = alpha;
  const std::uint64_t c = (2 * std::uint64_t{stored} * most + a) / (2 * a);
  return static_cast<Sample>(c < most ? c : most);
}

// round(c × a / M): M is odd, so c × a / M never ends in a half, and
// (c × a + (M - 1) / 2) / M rounds it exactly.
template <class Sample>
Sample storedOf(Sample colour, Sample alpha) {
  constexpr std::uint64_t most = std::numeric_limits<Sample>::max();
  return static_cast<Sample>((std::uint64_t{colour} * alpha + (most - 1) / 2) / most);
}

template <class Sample, Sample (*convert)(Sample, Sample)>
void convertPixels(Sample* p, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i, p += 4) {
    p[0] = convert(p[0], p[3]);
    p[1] = convert(p[1], p[3]);
    p[2] = convert(p[2], p[3]);
  }
}

// Pixels of either depth into colour or back.
void convertRows(std::uint8_t* pixels, std::int64_t count, PixelLayout layout, bool toColour) {
  if (!layout.alpha) return;
  auto* words = reinterpret_cast<std::uint16_t*>(pixels);
  if (layout.depth == 16) {
    toColour ? convertPixels<std::uint16_t, colourOf>(words, count)
             : convertPixels<std::uint16_t, storedOf>(words, count);
  } else {
    toColour ? convertPixels<std::uint8_t, colourOf>(pixels, count)
             : convertPixels<std::uint8_t, storedOf>(pixels, count);
  }
}

}  // namespace

void unassociateAlpha(std::uint8_t* pixels, std::int64_t count, PixelLayout layout) {
  convertRows(pixels, count, layout, true);
}

void associateAlpha(std::uint8_t* pixels, std::int64_t count, PixelLayout layout) {
  convertRows(pixels, count, layout, false);
}

}  // namespace tint
