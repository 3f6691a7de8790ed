// Times single parts of the programs inside one process, on real files:
//   tintbench read IMAGE            readBmp, megabytes of file per second
//   tintbench write IMAGE OUT       writeBmp of IMAGE's planes, megabytes per second
// Timed figures are the best of five runs, in seconds unless stated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imageio/bmp.h"

namespace {

using Clock = std::chrono::steady_clock;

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

double megabytes(const std::string& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

int usage() {
  std::fprintf(stderr, "usage: tintbench read IMAGE | write IMAGE OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::string command = argc > 1 ? argv[1] : "";
  tint::Plane r, g, b;
  if (command == "read" && argc == 3) {
    const double seconds = bestOfFive([&] { tint::readBmp(argv[2], r, g, b); });
    std::printf("readBmp: %.3f s, %.0f MB/s\n", seconds, megabytes(argv[2]) / seconds);
    return 0;
  }
  if (command == "write" && argc == 4) {
    tint::readBmp(argv[2], r, g, b);
    const double seconds = bestOfFive([&] { tint::writeBmp(argv[3], r, g, b); });
    std::printf("writeBmp: %.3f s, %.0f MB/s\n", seconds, megabytes(argv[3]) / seconds);
    return 0;
  }
  return usage();
} catch (...) {
  std::fprintf(stderr, "tintbench: failed\n");
  return 1;
}
