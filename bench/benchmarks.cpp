// Google Benchmark cases at about one megapixel (1200 × 900).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "image/load.h"
#include "image/sample.h"
#include "image/save.h"
#include "model/correction.h"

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

BENCHMARK(readBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(writeBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(correctPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(correctPixelsTermByTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(samplesToBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(sampleToByteLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(fitCoefficients)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
