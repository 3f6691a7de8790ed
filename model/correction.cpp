#include "model/correction.h"

#include "refusal/refusal.h"

#include "image/sample.h"
#include "platform/simd.h"

namespace tint {

ByteCorrection::ByteCorrection(const CoefficientTable& c) : redGreen_(256 * 256 * kChannelCount * sizeof(double)) {
  // Each term exactly as evaluateScaled forms it, for every byte value.
  double red[256][kChannelCount];
  double green[256][kChannelCount][3];
  for (int v = 0; v < 256; ++v) {
    const double x = v / 255.0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const Cubic r = termsOf(c, ch, 0, x);
      const Cubic g = termsOf(c, ch, 1, x);
      const Cubic b = termsOf(c, ch, 2, x);
      red[v][ch] = r.sum();
      green[v][ch][0] = g.linear;
      green[v][ch][1] = g.square;
      green[v][ch][2] = g.cube;
      blue_[v][ch][0] = b.linear;
      blue_[v][ch][1] = b.square;
      blue_[v][ch][2] = b.cube;
    }
  }
  auto* out = reinterpret_cast<double*>(redGreen_.data());
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int ch = 0; ch < kChannelCount; ++ch) {
        double s = red[r][ch];
        s = s + green[g][ch][0];
        s = s + green[g][ch][1];
        s = s + green[g][ch][2];
        *out++ = s;
      }
    }
  }
  for (int ch = 0; ch < kChannelCount; ++ch) constant_[ch] = c[coefficientIndex(kConstant, ch)];
}

void ByteCorrection::correctPixels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) const {
  // The outputs of a run of pixels on the 0..255 scale, blue, green, red
  // per pixel as in the file, then converted to bytes in one call.
  constexpr std::int64_t kRun = 256;
  double sums[3 * kRun];
  while (count > 0) {
    const std::int64_t n = count < kRun ? count : kRun;
    std::int64_t i = 0;
#if TINT_SSE2
    // Two pixels at a time, one per lane: each lane makes exactly the
    // additions and the multiplication of correct(), in the same order, so
    // the results are the same bits; the two chains just overlap in time.
    // With the conversion sixteen at a time, 1.9 times the speed of the
    // scalar forms (bench: correctPixels with TINT_SIMD on and off).
    for (; i + 2 <= n; i += 2) {
      const std::uint8_t* p = in + 3 * i;
      const double* head0 = redGreen() + (p[2] * 256 + p[1]) * kChannelCount;
      const double* head1 = redGreen() + (p[5] * 256 + p[4]) * kChannelCount;
      const auto& blue0 = blue_[p[0]];
      const auto& blue1 = blue_[p[3]];
      for (int ch = 0; ch < kChannelCount; ++ch) {
        Pair s = pairOf(head0[ch], head1[ch]);
        s = s + pairOf(blue0[ch][0], blue1[ch][0]);
        s = s + pairOf(blue0[ch][1], blue1[ch][1]);
        s = s + pairOf(blue0[ch][2], blue1[ch][2]);
        s = (s + both(constant_[ch])) * both(255.0);
        sums[3 * i + 2 - ch] = low(s);
        sums[3 * i + 5 - ch] = high(s);
      }
    }
#endif
    for (; i < n; ++i) {
      const std::uint8_t* p = in + 3 * i;
      double corrected[kChannelCount];
      correct(p[2], p[1], p[0], corrected);
      for (int ch = 0; ch < kChannelCount; ++ch) sums[3 * i + 2 - ch] = corrected[ch];
    }
    samplesToBytes(sums, out, static_cast<std::size_t>(3 * n));
    in += 3 * n;
    out += 3 * n;
    count -= n;
  }
}

WordCorrection::WordCorrection(const CoefficientTable& c)
    : red_(65536 * kChannelCount * sizeof(double)),
      green_(65536 * kChannelCount * 3 * sizeof(double)),
      blue_(65536 * kChannelCount * 3 * sizeof(double)) {
  for (int v = 0; v < 65536; ++v) {
    const double x = v / kWordScale;
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const Cubic r = termsOf(c, ch, 0, x);
      const Cubic g = termsOf(c, ch, 1, x);
      const Cubic b = termsOf(c, ch, 2, x);
      reinterpret_cast<double*>(red_.data())[v * kChannelCount + ch] = r.sum();
      double* green = reinterpret_cast<double*>(green_.data()) + (v * kChannelCount + ch) * 3;
      green[0] = g.linear;
      green[1] = g.square;
      green[2] = g.cube;
      double* blue = reinterpret_cast<double*>(blue_.data()) + (v * kChannelCount + ch) * 3;
      blue[0] = b.linear;
      blue[1] = b.square;
      blue[2] = b.cube;
    }
  }
  for (int ch = 0; ch < kChannelCount; ++ch) constant_[ch] = c[coefficientIndex(kConstant, ch)];
}

namespace {

// Pixels are corrected in runs of this many: their outputs, blue, green,
// red, as doubles, then converted at once.
constexpr std::int64_t kRun = 256;

// The alpha sample of a pixel as the output holds it.
std::uint16_t alphaAs(std::uint16_t v, std::uint16_t) { return v; }
std::uint8_t alphaAs(std::uint16_t v, std::uint8_t) { return wordToByte(v); }

void toSamples(const double* values, std::uint8_t* out, std::size_t count) { samplesToBytes(values, out, count); }
void toSamples(const double* values, std::uint16_t* out, std::size_t count) { samplesToWords(values, out, count); }

// 16-bit pixels of inChannels samples into pixels of outChannels samples of
// type Out at the scale outScale.
template <class Out>
void correctWords(const WordCorrection& model, const std::uint16_t* in, int inChannels, Out* out, int outChannels,
                  double outScale, std::int64_t count) {
  double sums[3 * kRun];
  Out converted[3 * kRun];
  while (count > 0) {
    const std::int64_t n = count < kRun ? count : kRun;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint16_t* p = in + inChannels * i;
      double corrected[kChannelCount];
      model.correct(p[2], p[1], p[0], outScale, corrected);
      sums[3 * i] = corrected[2];
      sums[3 * i + 1] = corrected[1];
      sums[3 * i + 2] = corrected[0];
    }
    toSamples(sums, converted, static_cast<std::size_t>(3 * n));
    for (std::int64_t i = 0; i < n; ++i) {
      Out* q = out + outChannels * i;
      if (outChannels == 4) q[3] = alphaAs(in[inChannels * i + 3], Out{});  // before q[0..2], which may be in's
      q[0] = converted[3 * i];
      q[1] = converted[3 * i + 1];
      q[2] = converted[3 * i + 2];
    }
    in += inChannels * n;
    out += outChannels * n;
    count -= n;
  }
}

}  // namespace

RowCorrection::RowCorrection(const CoefficientTable& table, PixelLayout in, PixelLayout out) : in_(in), out_(out) {
  if (out.depth > in.depth || (out.alpha && !in.alpha)) throw Refused(Refusal::UnsupportedLayout);
  if (in.depth == 8) {
    bytes_ = std::make_unique<ByteCorrection>(table);
  } else {
    words_ = std::make_unique<WordCorrection>(table);
  }
}

void RowCorrection::correctPixels(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) const {
  const int inChannels = in_.channels();
  const int outChannels = out_.channels();
  if (words_) {
    const auto* words = reinterpret_cast<const std::uint16_t*>(in);
    if (out_.depth == 16) {
      correctWords(*words_, words, inChannels, reinterpret_cast<std::uint16_t*>(out), outChannels, kWordScale, count);
    } else {
      correctWords(*words_, words, inChannels, out, outChannels, kByteScale, count);
    }
    return;
  }
  if (inChannels == 3 && outChannels == 3) {
    bytes_->correctPixels(in, out, count);
    return;
  }
  // With alpha: each run's colours gathered, corrected as above, put back.
  std::uint8_t colours[3 * kRun];
  while (count > 0) {
    const std::int64_t n = count < kRun ? count : kRun;
    for (std::int64_t i = 0; i < n; ++i) {
      colours[3 * i] = in[inChannels * i];
      colours[3 * i + 1] = in[inChannels * i + 1];
      colours[3 * i + 2] = in[inChannels * i + 2];
    }
    bytes_->correctPixels(colours, colours, n);
    for (std::int64_t i = 0; i < n; ++i) {
      std::uint8_t* q = out + outChannels * i;
      if (outChannels == 4) q[3] = in[inChannels * i + 3];
      q[0] = colours[3 * i];
      q[1] = colours[3 * i + 1];
      q[2] = colours[3 * i + 2];
    }
    in += inChannels * n;
    out += outChannels * n;
    count -= n;
  }
}

}  // namespace tint
