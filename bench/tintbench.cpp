// Times the reader and the writer inside one process, on real files, in the
// forms the programs use them:
//   tintbench read IMAGE        the image's reader in blocks of rows (as
//                               tintapply reads) and readImage into planes (as
//                               tintfit reads)
//   tintbench write IMAGE OUT   the writer of OUT's format in blocks of rows (as
//                               tintapply writes), and apart from the rows the
//                               cost of making the file whole (its flush to the
//                               device and rename)
// Each figure is the best of five runs, in megabytes of file per second.
// And two tools for tintcheck's benchmark:
//   tintbench noisy IMAGE OUT SEED
//                               writes IMAGE with a camera's noise added: every
//                               sample independently, Gaussian, of standard
//                               deviation sqrt(4 + 0.04 v) levels at level v
//                               (2 in the shadows, 3.8 at full scale), the same
//                               noise for the same SEED on every machine; pure
//                               green pixels (painted out) stay as they are
//   tintbench random WIDTH HEIGHT OUT SEED
//                               an image whose every pixel is its own random
//                               colour (each sample uniform in 0..255), the
//                               worst case for tintcheck's table of colours;
//                               the same image for the same SEED everywhere
//   tintbench ciede2000 COUNT   deltaE2000 against Little CMS's
//                               cmsCIE2000DeltaE on COUNT random pairs of four
//                               kinds: the largest difference, and each one's
//                               time per pair; and on the same pairs, taken
//                               two at a time from one colour as tintcheck
//                               takes them, the two-pair deltaE2000, and
//                               deltaE2000WithEveryTerm (what leaving out the
//                               rotation term where it cannot count saves)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "check/colour.h"
#include "image/image.h"
#include "image/load.h"
#include "image/reader.h"
#include "image/save.h"
#include "image/writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The blocks tintapply reads and writes: about a megabyte of rows.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

template <class Work>
double bestOfFive(Work&& work) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double megabytes(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / 1e6; }

std::int64_t blockRows(const tint::ImageReader& reader) {
  const std::int64_t rowBytes = std::max<std::int64_t>(reader.width() * reader.layout().bytesPerPixel(), 1);
  return std::max<std::int64_t>(1, kBlockBytes / rowBytes);
}

void report(const char* what, const std::string& path, double seconds) {
  std::printf("%-28s %.3f s, %.0f MB/s\n", what, seconds, megabytes(path) / seconds);
}

int usage() {
  std::fprintf(stderr,
               "usage: tintbench read IMAGE | write IMAGE OUT | noisy IMAGE OUT SEED | random WIDTH HEIGHT OUT SEED | "
               "ciede2000 COUNT\n");
  return 2;
}

// Gaussian numbers from a generator of our own (splitmix64 and the
// Box-Muller transform), so that a seed gives the same image everywhere.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}

  double gaussian() {
    if (spare_) {
      spare_ = false;
      return second_;
    }
    const double u = (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53;  // (0, 1]
    const double v = static_cast<double>(next() >> 11) * 0x1.0p-53;
    const double radius = std::sqrt(-2.0 * std::log(u));
    second_ = radius * std::sin(6.283185307179586 * v);
    spare_ = true;
    return radius * std::cos(6.283185307179586 * v);
  }

  // 64 random bits.
  std::uint64_t bits() { return next(); }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
  bool spare_ = false;
  double second_ = 0.0;
};

// A photograph's samples as a sensor records them: each level with shot and
// read noise added, rounded and clamped to a byte; a pure green pixel stays.
void addNoise(tint::BytePlane& r, tint::BytePlane& g, tint::BytePlane& b, Noise& noise) {
  for (Eigen::Index i = 0; i < r.size(); ++i) {
    if (r.data()[i] == 0 && g.data()[i] == 255 && b.data()[i] == 0) continue;
    for (tint::BytePlane* plane : {&r, &g, &b}) {
      const double v = plane->data()[i];
      plane->data()[i] = tint::sampleToByte(v + std::sqrt(4.0 + 0.04 * v) * noise.gaussian());
    }
  }
}

// Colours of four kinds in threes, a first colour and two others measured
// from it, as tests/colour_test.cpp draws pairs: any two colours of the
// CIELAB range; a colour and one near it; two near-neutral colours; two sRGB
// colours through the check's conversion, half the time near each other.
std::vector<tint::Lab> randomTriples(std::size_t count, int kind, std::mt19937_64& random) {
  const tint::ColourSpace colours;
  std::uniform_real_distribution<double> lightness(0.0, 100.0), axis(-128.0, 128.0), near(-3.0, 3.0),
      neutral(-2.0, 2.0);
  const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  const auto nearByte = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(random() % 9) - 4, 0, 255));
  };
  std::vector<tint::Lab> labs(3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    tint::Lab& first = labs[3 * i];
    std::uint8_t r = 0, g = 0, b = 0;
    if (kind == 0 || kind == 1) {
      first = {lightness(random), axis(random), axis(random)};
    } else if (kind == 2) {
      first = {lightness(random), neutral(random), neutral(random)};
    } else {
      r = byte(), g = byte(), b = byte();
      first = colours.convert(r, g, b);
    }
    for (tint::Lab* other : {&labs[3 * i + 1], &labs[3 * i + 2]}) {
      if (kind == 0) {
        *other = {lightness(random), axis(random), axis(random)};
      } else if (kind == 1) {
        *other = {first.L + near(random), first.a + near(random), first.b + near(random)};
      } else if (kind == 2) {
        *other = {lightness(random), neutral(random), neutral(random)};
      } else {
        *other = random() % 2 ? colours.convert(byte(), byte(), byte())
                              : colours.convert(nearByte(r), nearByte(g), nearByte(b));
      }
    }
  }
  return labs;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Each way of computing timed over the same pairs, in seconds: the ways one
// after the other on each short run of pairs, already in the cache, so that
// what else the machine does falls on all of them alike.
struct Timings {
  double ours = 0, twoAtOnce = 0, everyTerm = 0, library = 0;
};

int compareCiede2000(std::size_t count) {
  constexpr const char* kKinds[] = {"any two colours", "a colour and one near it", "two near-neutral colours",
                                    "two sRGB colours"};
  std::mt19937_64 random(2000);
  constexpr std::size_t kRun = 4096;  // threes of colours, two pairs each
  double largest = 0.0;
  bool same = true;
  for (int kind = 0; kind < 4; ++kind) {
    const std::size_t threes = count / 8;
    const std::vector<tint::Lab> labs = randomTriples(threes, kind, random);
    std::vector<double> ours(2 * threes), twoAtOnce(2 * threes), everyTerm(2 * threes), library(2 * threes);
    Timings seconds;
    for (std::size_t from = 0; from < threes; from += kRun) {
      const std::size_t to = std::min(threes, from + kRun);
      double touched = 0;
      for (std::size_t i = 3 * from; i < 3 * to; ++i) touched += labs[i].L;
      if (!(touched >= 0)) return 1;  // brings the run into the cache; never true
      const auto time = [](double& total, auto&& work) {
        const auto start = Clock::now();
        work();
        total += std::chrono::duration<double>(Clock::now() - start).count();
      };
      time(seconds.ours, [&] {
        for (std::size_t i = from; i < to; ++i) {
          ours[2 * i] = tint::deltaE2000(labs[3 * i], labs[3 * i + 1]);
          ours[2 * i + 1] = tint::deltaE2000(labs[3 * i], labs[3 * i + 2]);
        }
      });
      time(seconds.twoAtOnce, [&] {
        for (std::size_t i = from; i < to; ++i) {
          double two[2];
          tint::deltaE2000(labs[3 * i], labs[3 * i + 1], labs[3 * i + 2], two);
          twoAtOnce[2 * i] = two[0];
          twoAtOnce[2 * i + 1] = two[1];
        }
      });
      time(seconds.everyTerm, [&] {
        for (std::size_t i = from; i < to; ++i) {
          everyTerm[2 * i] = tint::deltaE2000WithEveryTerm(labs[3 * i], labs[3 * i + 1]);
          everyTerm[2 * i + 1] = tint::deltaE2000WithEveryTerm(labs[3 * i], labs[3 * i + 2]);
        }
      });
      time(seconds.library, [&] {
        for (std::size_t i = from; i < to; ++i) {
          library[2 * i] = cmsCIE2000DeltaE(&labs[3 * i], &labs[3 * i + 1], 1.0, 1.0, 1.0);
          library[2 * i + 1] = cmsCIE2000DeltaE(&labs[3 * i], &labs[3 * i + 2], 1.0, 1.0, 1.0);
        }
      });
    }
    same = same && sameBits(ours, twoAtOnce) && sameBits(ours, everyTerm);
    double kindLargest = 0.0;
    for (std::size_t i = 0; i < 2 * threes; ++i) kindLargest = std::max(kindLargest, std::fabs(ours[i] - library[i]));
    const double pairs = static_cast<double>(2 * threes);
    const auto perPair = [&](double s) { return 1e9 * s / pairs; };
    std::printf("%-26s %10zu pairs: largest difference %.2g; %.0f ns a pair, library %.0f ns (%.2f times)\n",
                kKinds[kind], 2 * threes, kindLargest, perPair(seconds.ours), perPair(seconds.library),
                seconds.library / seconds.ours);
    std::printf(
        "%-26s two pairs sharing the first colour: %.0f ns a pair (%.2f times one at a time); "
        "every term: %.0f ns a pair (%.2f times as long)\n",
        "", perPair(seconds.twoAtOnce), seconds.ours / seconds.twoAtOnce, perPair(seconds.everyTerm),
        seconds.everyTerm / seconds.ours);
    largest = std::max(largest, kindLargest);
  }
  std::printf("largest difference from cmsCIE2000DeltaE over %zu pairs: %.2g\n", 8 * (count / 8), largest);
  if (!same) std::printf("the two-pair call or every term gave other bits than one pair at a time\n");
  return largest <= 1e-9 && same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "read" && argc == 3) {
    const std::string image = argv[2];
    std::vector<std::uint8_t> block;
    report("reader, blocks of rows:", image, bestOfFive([&] {
             const auto reader = tint::openImage(image);
             const std::int64_t rows = blockRows(*reader);
             block.resize(static_cast<std::size_t>(rows * reader->width() * reader->layout().bytesPerPixel()));
             while (reader->readRows(block.data(), rows) > 0) {
             }
           }));
    report("readImage, planes:", image, bestOfFive([&] { tint::readImage(image); }));
    return 0;
  }
  if (command == "write" && argc == 4) {
    const auto reader = tint::openImage(argv[2]);
    const tint::ImageHeader header{reader->width(), reader->height(), reader->layout(), reader->iccProfile()};
    const std::int64_t width = header.width, height = header.height;
    const std::int64_t rowBytes = width * header.layout.bytesPerPixel();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height * rowBytes));
    std::int64_t done = 0;
    while (const std::int64_t rows = reader->readRows(pixels.data() + done * rowBytes, height - done)) done += rows;
    const std::int64_t rows = blockRows(*reader);
    // The rows as the writer takes them: the reader's order and layout.
    const auto writeAll = [&](tint::ImageWriter& writer) {
      if (!writer.setOrder(reader->order()) || writer.layout() != header.layout) throw std::runtime_error("layout");
      for (std::int64_t y = 0; y < height; y += rows) {
        writer.writeRows(pixels.data() + y * rowBytes, std::min(rows, height - y));
      }
    };
    report("writer, blocks of rows:", argv[3], bestOfFive([&] {
             const auto writer = tint::createImage(argv[3], header);
             writeAll(*writer);
             writer->finish();
           }));
    // What making the file whole costs: finish() flushes it to the device
    // and renames it over the old one. Timed apart from the rows, five
    // times, as medians.
    std::vector<double> writing, finishing;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      const auto writer = tint::createImage(argv[3], header);
      writeAll(*writer);
      const auto written = Clock::now();
      writer->finish();
      writing.push_back(std::chrono::duration<double>(written - start).count());
      finishing.push_back(std::chrono::duration<double>(Clock::now() - written).count());
    }
    std::sort(writing.begin(), writing.end());
    std::sort(finishing.begin(), finishing.end());
    std::printf("%-28s %.3f s writing the rows, %.3f s flushing and renaming (medians of five)\n",
                "writer, whole file:", writing[2], finishing[2]);
    return 0;
  }
  if (command == "noisy" && argc == 5) {
    tint::ByteImage image = std::get<tint::ByteImage>(tint::readImage(argv[2]));
    Noise noise(std::stoull(argv[4]));
    addNoise(image.red, image.green, image.blue, noise);
    tint::writeImage(argv[3], image.red, image.green, image.blue);
    return 0;
  }
  if (command == "random" && argc == 6) {
    const auto width = static_cast<Eigen::Index>(std::stoll(argv[2]));
    const auto height = static_cast<Eigen::Index>(std::stoll(argv[3]));
    tint::ByteImage image;
    for (tint::BytePlane* plane : {&image.red, &image.green, &image.blue}) plane->resize(height, width);
    Noise noise(std::stoull(argv[5]));
    for (Eigen::Index y = 0; y < height; ++y) {
      for (Eigen::Index x = 0; x < width; ++x) {
        const std::uint64_t bits = noise.bits();
        image.red(y, x) = static_cast<std::uint8_t>(bits);
        image.green(y, x) = static_cast<std::uint8_t>(bits >> 8);
        image.blue(y, x) = static_cast<std::uint8_t>(bits >> 16);
      }
    }
    tint::writeImage(argv[4], image.red, image.green, image.blue);
    return 0;
  }
  if (command == "ciede2000" && argc == 3) return compareCiede2000(std::stoull(argv[2]));
  return usage();
} catch (...) {
  std::fprintf(stderr, "tintbench: failed\n");
  return 1;
}
