// Times the reader and the writer inside one process, on real files, in the
// forms the programs use them:
//   tintbench read IMAGE        BmpReader in blocks of rows (as tintapply reads)
//                               and readBmp into byte planes (as tintfit reads)
//   tintbench write IMAGE OUT   BmpWriter in blocks of rows (as tintapply writes),
//                               and apart from the rows the cost of making the
//                               file whole (its flush to the device and rename)
// Each figure is the best of five runs, in megabytes of BMP file per second.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/bmp.h"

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

std::int64_t blockRows(const tint::BmpReader& reader) {
  const std::int64_t rowBytes = std::max<std::int64_t>(reader.width() * 3, 1);
  return std::max<std::int64_t>(1, kBlockBytes / rowBytes);
}

void report(const char* what, const std::string& path, double seconds) {
  std::printf("%-28s %.3f s, %.0f MB/s\n", what, seconds, megabytes(path) / seconds);
}

int usage() {
  std::fprintf(stderr, "usage: tintbench read IMAGE | write IMAGE OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "read" && argc == 3) {
    const std::string image = argv[2];
    std::vector<std::uint8_t> block;
    report("BmpReader, blocks of rows:", image, bestOfFive([&] {
             tint::BmpReader reader(image);
             const std::int64_t rows = blockRows(reader);
             block.resize(static_cast<std::size_t>(rows * reader.width() * 3));
             while (reader.readRows(block.data(), rows) > 0) {
             }
           }));
    tint::BytePlane r, g, b;
    report("readBmp, byte planes:", image, bestOfFive([&] { tint::readBmp(image, r, g, b); }));
    return 0;
  }
  if (command == "write" && argc == 4) {
    tint::BmpReader reader(argv[2]);
    const std::int64_t width = reader.width(), height = reader.height();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3));
    std::int64_t done = 0;
    while (const std::int64_t rows = reader.readRows(pixels.data() + done * width * 3, height - done)) done += rows;
    const std::int64_t rows = blockRows(reader);
    report("BmpWriter, blocks of rows:", argv[3], bestOfFive([&] {
             tint::BmpWriter writer(argv[3], width, height);
             for (std::int64_t y = 0; y < height; y += rows) {
               writer.writeRows(pixels.data() + y * width * 3, std::min(rows, height - y));
             }
             writer.finish();
           }));
    // What making the file whole costs: finish() flushes it to the device
    // and renames it over the old one. Timed apart from the rows, five
    // times, as medians.
    std::vector<double> writing, finishing;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      tint::BmpWriter writer(argv[3], width, height);
      for (std::int64_t y = 0; y < height; y += rows) {
        writer.writeRows(pixels.data() + y * width * 3, std::min(rows, height - y));
      }
      const auto written = Clock::now();
      writer.finish();
      writing.push_back(std::chrono::duration<double>(written - start).count());
      finishing.push_back(std::chrono::duration<double>(Clock::now() - written).count());
    }
    std::sort(writing.begin(), writing.end());
    std::sort(finishing.begin(), finishing.end());
    std::printf("%-28s %.3f s writing the rows, %.3f s flushing and renaming (medians of five)\n",
                "BmpWriter, whole file:", writing[2], finishing[2]);
    return 0;
  }
  return usage();
} catch (...) {
  std::fprintf(stderr, "tintbench: failed\n");
  return 1;
}
