// Google Benchmark cases at about one megapixel (1200 × 900), and
// tintcheck's summary at 12 megapixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/statistics.h"
#include "fit/fit.h"
#include "image/load.h"
#include "image/sample.h"
#include "image/save.h"
#include "model/correction.h"
#include "platform/threads.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 900;

using Image = tint::ImageOf<double>;

// A smooth scene with every byte value in every channel, and a tinted copy.
Image makeImage(bool tinted) {
  Image im{tint::Plane(kHeight, kWidth), tint::Plane(kHeight, kWidth), tint::Plane(kHeight, kWidth)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int r = (x * 255) / (kWidth - 1), g = (y * 255) / (kHeight - 1), b = (x * 7 + y * 13) % 256;
      im.red(y, x) = tinted ? (r * 3) / 4 + 30 : r;
      im.green(y, x) = tinted ? (g * g) / 255 : g;
      im.blue(y, x) = tinted ? 255 - b / 2 : b;
    }
  }
  return im;
}

std::string scratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("tintbench-") + name)).string();
}

tint::CoefficientTable someModel() {
  tint::CoefficientTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.03 * static_cast<double>(i % 5) - 0.05;
  t[0] = t[10] = t[20] = 0.9;
  return t;
}

void readBmp(benchmark::State& state) {
  const Image im = makeImage(false);
  const std::string path = scratchFile("read.bmp");
  tint::writeImage(path, im.red, im.green, im.blue);
  for (auto _ : state) benchmark::DoNotOptimize(tint::readImage(path));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  std::remove(path.c_str());
}

void writeBmp(benchmark::State& state) {
  const Image im = makeImage(false);
  const std::string path = scratchFile("write.bmp");
  for (auto _ : state) tint::writeImage(path, im.red, im.green, im.blue);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
  std::remove(path.c_str());
}

void correctPixels(benchmark::State& state) {
  // The corrections of one picture's pixels, as blue, green, red bytes.
  const Image im = makeImage(false);
  std::vector<std::uint8_t> original;
  for (Eigen::Index i = 0; i < im.red.size(); ++i) {
    original.insert(original.end(),
                    {static_cast<std::uint8_t>(im.blue.data()[i]), static_cast<std::uint8_t>(im.green.data()[i]),
                     static_cast<std::uint8_t>(im.red.data()[i])});
  }
  const tint::ByteCorrection model(someModel());
  std::vector<std::uint8_t> out(original.size());
  for (auto _ : state) {
    model.correctPixels(original.data(), out.data(), im.red.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Its peer: the model term by term (correctPixel), each result converted.
void correctPixelsTermByTerm(benchmark::State& state) {
  const Image im = makeImage(false);
  const tint::CoefficientTable table = someModel();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(3 * im.red.size()));
  for (auto _ : state) {
    for (Eigen::Index i = 0; i < im.red.size(); ++i) {
      double corrected[3];
      tint::correctPixel(table, im.red.data()[i], im.green.data()[i], im.blue.data()[i], corrected);
      for (std::size_t ch = 0; ch < 3; ++ch) {
        out[static_cast<std::size_t>(3 * i) + 2 - ch] = tint::sampleToByte(corrected[ch]);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Values to bytes, as every image writer converts them: samplesToBytes (with
// SSE2 where the build has it), and its peer, the plain loop of sampleToByte.
std::vector<double> valuesToConvert() {
  std::vector<double> v;
  for (int i = 0; i < 3 * kWidth * kHeight; ++i) v.push_back(-40.0 + 0.37 * (i % 997));
  return v;
}

void samplesToBytes(benchmark::State& state) {
  const std::vector<double> values = valuesToConvert();
  std::vector<std::uint8_t> bytes(values.size());
  for (auto _ : state) {
    tint::samplesToBytes(values.data(), bytes.data(), values.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void sampleToByteLoop(benchmark::State& state) {
  const std::vector<double> values = valuesToConvert();
  std::vector<std::uint8_t> bytes(values.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); ++i) bytes[i] = tint::sampleToByte(values[i]);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// On byte planes, as tintfit does it. Part of the work runs on other
// threads, so this case is timed by the clock on the wall.
void fitCoefficients(benchmark::State& state) {
  const Image ref = makeImage(false);
  const Image obj = makeImage(true);
  const auto bytes = [](const Image& im) {
    return tint::ByteImage{im.red.cast<std::uint8_t>(), im.green.cast<std::uint8_t>(), im.blue.cast<std::uint8_t>()};
  };
  const tint::ByteImage refBytes = bytes(ref), objBytes = bytes(obj);
  for (auto _ : state) benchmark::DoNotOptimize(tint::fitCoefficients(refBytes, objBytes));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// tintcheck's summary of a 12-megapixel comparison (4000 × 3000): each side's
// median, 95th percentile and shares above the thresholds, the two sides on
// two threads. Its peer is the same summary by std::nth_element.
constexpr std::size_t kCheckedPixels = 4000 * 3000;

// ΔE 2000 values as a photograph's: spread over many binades around a few
// units (log-normal), a masked region (not-a-number) every 20 rows; with
// `zeroShare` of them exactly 0, as where the corrected pixel is the
// reference's.
std::vector<double> deltaEs(std::uint64_t seed, double logMean, double zeroShare) {
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> spread(logMean, 0.8);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::vector<double> values(kCheckedPixels);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool masked = (i / 4000) % 20 == 7 && (i % 4000) < 1500;
    const double v = spread(random);
    values[i] = masked ? std::numeric_limits<double>::quiet_NaN() : share(random) < zeroShare ? 0.0 : v;
  }
  return values;
}

// The summary as tintcheck made it before: for each side the masked values
// removed, the shares counted, the median by std::nth_element, then the
// 95th percentile by std::nth_element among the values above it, each
// upper neighbour by std::min_element; the after side on a second thread.
double nthElementQuantile(std::vector<double>& values, double p, std::size_t& from) {
  const std::size_t n = values.size();
  const double h = p * static_cast<double>(n - 1);
  const std::size_t low = std::min(static_cast<std::size_t>(h), n - 1);
  const double fraction = h - static_cast<double>(low);
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(low);
  std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(std::min(from, low)), at, values.end());
  from = low + 1;
  if (fraction == 0.0) return *at;
  const double upper = *std::min_element(at + 1, values.end());
  return *at + fraction * (upper - *at);
}

void nthElementSide(std::vector<double>& values, tint::SideFigures& side) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  if (values.empty()) return;
  std::int64_t above[std::size(tint::kShareThresholds)] = {};
  for (const double v : values) {
    for (std::size_t t = 0; t < std::size(tint::kShareThresholds); ++t) {
      above[t] += v > tint::kShareThresholds[t] ? 1 : 0;
    }
  }
  for (std::size_t t = 0; t < std::size(tint::kShareThresholds); ++t) {
    side.dE2000ShareAbove[t] = static_cast<double>(above[t]) / static_cast<double>(values.size());
  }
  std::size_t from = 0;
  side.dE2000Median = nthElementQuantile(values, 0.5, from);
  side.dE2000P95 = nthElementQuantile(values, 0.95, from);
}

tint::Figures nthElementSummarize(std::vector<double>&& beforeValues, std::vector<double>&& afterValues) {
  tint::Figures f;
  std::vector<double> before = std::move(beforeValues), after = std::move(afterValues);
  {
    tint::BackgroundTask second([&] { nthElementSide(after, f.after); });
    nthElementSide(before, f.before);
  }
  return f;
}

// The two sides' values: a photograph's before and after correction, or
// both with 90 % of the values 0.
std::pair<std::vector<double>, std::vector<double>> summarizedSides(bool mostlyZero) {
  const double zeros = mostlyZero ? 0.9 : 0.0;
  return {deltaEs(1, 1.2, zeros), deltaEs(2, 0.0, zeros)};
}

// Each run takes fresh copies of the values (outside the timing), as each
// summary uses its values up.
void summarizeQuantiles(benchmark::State& state) {
  const auto [before, after] = summarizedSides(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    tint::Comparison c;
    c.before.assign(before.begin(), before.end());
    c.after.assign(after.begin(), after.end());
    state.ResumeTiming();
    benchmark::DoNotOptimize(tint::summarize(std::move(c)));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * kCheckedPixels));
}

void summarizeQuantilesNthElement(benchmark::State& state) {
  const auto [before, after] = summarizedSides(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> b = before, a = after;
    state.ResumeTiming();
    benchmark::DoNotOptimize(nthElementSummarize(std::move(b), std::move(a)));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * kCheckedPixels));
}

BENCHMARK(readBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(writeBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(correctPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(correctPixelsTermByTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(samplesToBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(sampleToByteLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(fitCoefficients)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument: 1 for 90 % of the values 0.
BENCHMARK(summarizeQuantiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(summarizeQuantilesNthElement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
