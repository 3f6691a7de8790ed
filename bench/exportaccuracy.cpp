// How close the exported tables come to tintapply: each table, as a client
// reads it, applied to a set of colours by trilinear and by tetrahedral
// interpolation, against tintapply's arithmetic on the same colours; the
// mean and the largest difference of the rounded samples, in levels of the
// output's depth.
//
//   exportaccuracy PARAMETERS [SIZE...]     default sizes: 33, and the largest
//
// The tables: the .cube's values as printed and read back (strtod), and the
// device link's 16-bit grid over 65535. The colours: all 2^24 8-bit colours
// (8-bit output); the same colours at 16 bits, v·257 (16-bit output); and
// 2^24 16-bit colours drawn at random from a fixed seed (16-bit output).
// tintapply's samples are ByteCorrection's and WordCorrection's, rounded by
// sampleToByte and sampleToWord; an interpolated value is rounded by the
// same functions, as a client that rounds to nearest would (ffmpeg's lut3d
// truncates instead, about half a level lower on average).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/cube.h"
#include "export/devicelink.h"
#include "export/grid.h"
#include "image/sample.h"
#include "model/correction.h"
#include "model/params.h"

namespace {

// A table as a client holds it: size³ entries of three values on the 0..1
// scale, red fastest.
struct Table {
  int size;
  std::vector<double> values;

  const double* at(int r, int g, int b) const {
    const auto n = static_cast<std::size_t>(size);
    return values.data() +
           ((static_cast<std::size_t>(b) * n + static_cast<std::size_t>(g)) * n + static_cast<std::size_t>(r)) * 3;
  }
};

Table cubeTable(const tint::CoefficientTable& model, int size) {
  Table t{size, {}};
  const auto n = static_cast<std::size_t>(size);
  t.values.reserve(n * n * n * 3);
  tint::forEachGridPoint(model, size, [&](const double* rgb) {
    for (int ch = 0; ch < 3; ++ch) t.values.push_back(std::strtod(tint::cubeValueText(rgb[ch]).c_str(), nullptr));
  });
  return t;
}

Table profileTable(const tint::CoefficientTable& model, int size) {
  const std::vector<std::uint16_t> grid = tint::deviceLinkGrid(model, size);  // blue fastest
  Table t{size, std::vector<double>(grid.size())};
  const auto n = static_cast<std::size_t>(size);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
          t.values[((b * n + g) * n + r) * 3 + ch] = grid[((r * n + g) * n + b) * 3 + ch] / 65535.0;
        }
      }
    }
  }
  return t;
}

enum class Interpolation { Trilinear, Tetrahedral };

// The table at the scaled input (x, y, z), each 0..1.
void interpolate(const Table& t, Interpolation how, double x, double y, double z, double out[3]) {
  const int last = t.size - 1;
  double p[3] = {x * last, y * last, z * last};
  int i[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    i[k] = std::min(static_cast<int>(p[k]), last - 1);
    f[k] = p[k] - i[k];
  }
  const auto c = [&](int dr, int dg, int db) { return t.at(i[0] + dr, i[1] + dg, i[2] + db); };
  if (how == Interpolation::Trilinear) {
    for (int ch = 0; ch < 3; ++ch) {
      const double c00 = c(0, 0, 0)[ch] * (1 - f[0]) + c(1, 0, 0)[ch] * f[0];
      const double c10 = c(0, 1, 0)[ch] * (1 - f[0]) + c(1, 1, 0)[ch] * f[0];
      const double c01 = c(0, 0, 1)[ch] * (1 - f[0]) + c(1, 0, 1)[ch] * f[0];
      const double c11 = c(0, 1, 1)[ch] * (1 - f[0]) + c(1, 1, 1)[ch] * f[0];
      const double c0 = c00 * (1 - f[1]) + c10 * f[1];
      const double c1 = c01 * (1 - f[1]) + c11 * f[1];
      out[ch] = c0 * (1 - f[2]) + c1 * f[2];
    }
    return;
  }
  // Tetrahedral: the cube's corners from (0,0,0) to (1,1,1) along the
  // edges in the order of the fractions, largest first.
  int order[3] = {0, 1, 2};
  if (f[order[0]] < f[order[1]]) std::swap(order[0], order[1]);
  if (f[order[1]] < f[order[2]]) std::swap(order[1], order[2]);
  if (f[order[0]] < f[order[1]]) std::swap(order[0], order[1]);
  int step[3] = {0, 0, 0};
  const double* corner[4];
  corner[0] = c(0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    step[order[k]] = 1;
    corner[k + 1] = c(step[0], step[1], step[2]);
  }
  const double w[4] = {1 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
  for (int ch = 0; ch < 3; ++ch) {
    out[ch] = w[0] * corner[0][ch] + w[1] * corner[1][ch] + w[2] * corner[2][ch] + w[3] * corner[3][ch];
  }
}

struct Figures {
  double mean = 0;
  int largest = 0;
  double differing = 0;  // share of samples not equal
};

// The colour set of a row of the table.
enum class Colours { Bytes, BytesAsWords, RandomWords };

const char* nameOf(Colours c) {
  switch (c) {
    case Colours::Bytes:
      return "8-bit, all 2^24 colours";
    case Colours::BytesAsWords:
      return "16-bit, all 2^24 colours as v*257";
    case Colours::RandomWords:
      return "16-bit, 2^24 random colours";
  }
  return "";
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// The colour number k of the set, on its scale.
void colourOf(Colours set, std::uint32_t k, std::uint64_t& random, int rgb[3]) {
  const int r = static_cast<int>(k >> 16), g = static_cast<int>((k >> 8) & 0xFF), b = static_cast<int>(k & 0xFF);
  if (set == Colours::Bytes) {
    rgb[0] = r, rgb[1] = g, rgb[2] = b;
  } else if (set == Colours::BytesAsWords) {
    rgb[0] = r * 257, rgb[1] = g * 257, rgb[2] = b * 257;
  } else {
    const std::uint64_t v = splitmix(random);
    rgb[0] = static_cast<int>(v & 0xFFFF), rgb[1] = static_cast<int>((v >> 16) & 0xFFFF);
    rgb[2] = static_cast<int>((v >> 32) & 0xFFFF);
  }
}

Figures measure(const Table& table, Interpolation how, Colours set, const tint::ByteCorrection& bytes,
                const tint::WordCorrection& words) {
  const bool wide = set != Colours::Bytes;
  const double scale = wide ? 65535.0 : 255.0;
  std::uint64_t random = 2027;
  double sum = 0;
  std::uint64_t differing = 0;
  Figures f;
  for (std::uint32_t k = 0; k < (1u << 24); ++k) {
    int rgb[3];
    colourOf(set, k, random, rgb);
    double want[3], got[3];
    if (wide) {
      words.correct(static_cast<std::uint16_t>(rgb[0]), static_cast<std::uint16_t>(rgb[1]),
                    static_cast<std::uint16_t>(rgb[2]), 65535.0, want);
    } else {
      bytes.correct(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                    static_cast<std::uint8_t>(rgb[2]), want);
    }
    interpolate(table, how, rgb[0] / scale, rgb[1] / scale, rgb[2] / scale, got);
    for (int ch = 0; ch < 3; ++ch) {
      const int a = wide ? tint::sampleToWord(want[ch]) : tint::sampleToByte(want[ch]);
      const int b = wide ? tint::sampleToWord(got[ch] * scale) : tint::sampleToByte(got[ch] * scale);
      const int d = std::abs(a - b);
      sum += d;
      differing += d != 0;
      f.largest = std::max(f.largest, d);
    }
  }
  f.mean = sum / (3.0 * (1u << 24));
  f.differing = static_cast<double>(differing) / (3.0 * (1u << 24));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exportaccuracy PARAMETERS [SIZE...]\n");
    return 2;
  }
  tint::CoefficientTable model{};
  tint::readParams(argv[1], model);
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {tint::kDefaultGrid, tint::kLargestGrid};
  const tint::ByteCorrection bytes(model);
  const tint::WordCorrection words(model);

  // Levels of the output's depth; for a 16-bit output, in 8-bit levels too.
  std::printf("| table | size | interpolation | colours, output | mean | largest | samples differing |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const int size : sizes) {
    for (const bool profile : {false, true}) {
      const int n = profile ? std::min(size, tint::kLargestProfileGrid) : size;
      const Table table = profile ? profileTable(model, n) : cubeTable(model, n);
      for (const Colours set : {Colours::Bytes, Colours::BytesAsWords, Colours::RandomWords}) {
        for (const Interpolation how : {Interpolation::Trilinear, Interpolation::Tetrahedral}) {
          const Figures f = measure(table, how, set, bytes, words);
          std::string mean = std::to_string(f.mean).substr(0, 6), largest = std::to_string(f.largest);
          if (set != Colours::Bytes) {
            char eight[64];
            std::snprintf(eight, sizeof eight, " (%.3f)", f.mean / 257.0);
            mean += eight;
            std::snprintf(eight, sizeof eight, " (%.2f)", f.largest / 257.0);
            largest += eight;
          }
          std::printf("| %s | %d | %s | %s | %s | %s | %.2f%% |\n", profile ? ".icc" : ".cube", n,
                      how == Interpolation::Trilinear ? "trilinear" : "tetrahedral", nameOf(set), mean.c_str(),
                      largest.c_str(), 100.0 * f.differing);
          std::fflush(stdout);
        }
      }
    }
  }
  return 0;
}
