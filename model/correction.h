// The correction of byte pixels, from tables: the same bits as the model
// evaluated term by term (correctPixel in model.h), at 3.6 times its speed
// (bench: correctPixels against correctPixelsTermByTerm, processor time).
#pragma once

#include <cstdint>
#include <memory>

#include "model/model.h"

namespace tint {

// Every term of every byte value is tabulated as correctPixel computes it;
// and since each addition's rounding depends only on the sum so far, the sum
// of the red and green terms (the first six of the ten) is tabulated for
// every red-green pair, leaving the three blue terms and the constant to add
// per pixel, in order.
class ByteCorrection {
 public:
  // Builds the tables (1.5 MB); throws std::bad_alloc without the memory.
  explicit ByteCorrection(const CoefficientTable& table);

  // Corrects `count` pixels of blue, green, red bytes (the layout of
  // BmpReader's rows) into `out`, which may be `in`: each output rounded and
  // clamped to a byte by sampleToByte, as the image writer converts samples.
  void correctPixels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) const;

  // The three outputs of one pixel on the 0..255 scale, unrounded.
  void correct(std::uint8_t r, std::uint8_t g, std::uint8_t b, double out[kChannelCount]) const {
    const double* head = redGreen_.get() + (r * 256 + g) * kChannelCount;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      double s = head[ch];
      s = s + blue_[b][ch][0];
      s = s + blue_[b][ch][1];
      s = s + blue_[b][ch][2];
      out[ch] = (s + constant_[ch]) * 255.0;
    }
  }

 private:
  std::unique_ptr<double[]> redGreen_;  // [r][g][ch]: the red and green terms summed
  double blue_[256][kChannelCount][3];  // [b][ch][term]: the three blue terms
  double constant_[kChannelCount];
};

}  // namespace tint
