// The correction of pixels, from tables: the same bits as the model
// evaluated term by term (correctPixel and correctPixelScaled in model.h).
// ByteCorrection for 8-bit samples, at 3.6 times the term-by-term speed
// (bench: correctPixels against correctPixelsTermByTerm, processor time);
// WordCorrection for 16-bit ones; RowCorrection for rows of any layout
// (image/rows.h) through either.
#pragma once

#include <cstdint>
#include <memory>

#include "image/rows.h"
#include "model/model.h"
#include "platform/buffer.h"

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

  // Corrects `count` pixels of blue, green, red bytes (rows.h: the layout
  // of an 8-bit row of three samples) into `out`, which may be `in`: each
  // output rounded and clamped to a byte by sampleToByte, as the image
  // writer converts samples.
  void correctPixels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) const;

  // The three outputs of one pixel on the 0..255 scale, unrounded.
  void correct(std::uint8_t r, std::uint8_t g, std::uint8_t b, double out[kChannelCount]) const {
    const double* head = redGreen() + (r * 256 + g) * kChannelCount;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      double s = head[ch];
      s = s + blue_[b][ch][0];
      s = s + blue_[b][ch][1];
      s = s + blue_[b][ch][2];
      out[ch] = (s + constant_[ch]) * 255.0;
    }
  }

 private:
  const double* redGreen() const { return reinterpret_cast<const double*>(redGreen_.data()); }

  WorkBuffer redGreen_;                 // double [r][g][ch]: the red and green terms summed
  double blue_[256][kChannelCount][3];  // [b][ch][term]: the three blue terms
  double constant_[kChannelCount];
};

// The same tables for every 16-bit value: each term as correctPixelScaled
// forms it at v / 65535, the red terms summed, the green and blue terms
// apart (10.5 MB). The sum is then taken per pixel in term order and
// multiplied by the output's scale: 65535 for a 16-bit output, 255 for an
// 8-bit one.
class WordCorrection {
 public:
  // Builds the tables; throws std::bad_alloc without the memory.
  explicit WordCorrection(const CoefficientTable& table);

  // The three outputs of one pixel on the 0..outScale scale, unrounded.
  void correct(std::uint16_t r, std::uint16_t g, std::uint16_t b, double outScale, double out[kChannelCount]) const {
    const double* red = doubles(red_) + r * kChannelCount;
    const double* green = doubles(green_) + g * kChannelCount * 3;
    const double* blue = doubles(blue_) + b * kChannelCount * 3;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      double s = red[ch];
      s = s + green[3 * ch];
      s = s + green[3 * ch + 1];
      s = s + green[3 * ch + 2];
      s = s + blue[3 * ch];
      s = s + blue[3 * ch + 1];
      s = s + blue[3 * ch + 2];
      out[ch] = (s + constant_[ch]) * outScale;
    }
  }

 private:
  static const double* doubles(const WorkBuffer& b) { return reinterpret_cast<const double*>(b.data()); }

  WorkBuffer red_;    // double [r][ch]: the three red terms summed
  WorkBuffer green_;  // double [g][ch][term]
  WorkBuffer blue_;   // double [b][ch][term]
  double constant_[kChannelCount];
};

// The correction of rows from one pixel layout to another: 8-bit rows into
// 8-bit rows, 16-bit rows into 16-bit or 8-bit rows, with or without alpha.
// Every colour sample is the model's output at the output's depth, rounded
// and clamped by sampleToByte or sampleToWord; alpha, where the output keeps
// it, is copied (to the nearest byte for an 8-bit output), and takes no
// part in the colours.
class RowCorrection {
 public:
  // Throws Refused(UnsupportedLayout) for an output deeper than the input,
  // or with an alpha channel the input lacks.
  RowCorrection(const CoefficientTable& table, PixelLayout in, PixelLayout out);

  // Corrects `count` pixels of `in` into `out`, which may be `in` when the
  // two layouts are the same.
  void correctPixels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) const;

 private:
  PixelLayout in_;
  PixelLayout out_;
  std::unique_ptr<ByteCorrection> bytes_;
  std::unique_ptr<WordCorrection> words_;
};

}  // namespace tint
