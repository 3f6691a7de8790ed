// The built-in sample for the demonstration run and the benchmarks.
//
//   tintsample make DIR [W H]     writes DIR/ref.bmp and DIR/obj.bmp (480 × 320
//                                 unless a size is given)
//
// The reference is a synthetic scene: a grid of colour patches over smooth
// gradients. The object image is that scene seen through a known non-linear
// tint (a gamma, a gain and an offset per channel, and some cross-talk
// between channels), with one region painted pure green so the fit must
// ignore it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"
#include "image/save.h"

namespace {

double clamp255(double v) { return v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v); }

void makeScene(int width, int height, tint::Plane& r, tint::Plane& g, tint::Plane& b) {
  r.resize(height, width);
  g.resize(height, width);
  b.resize(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x / double(width - 1);
      const double v = y / double(height - 1);
      // Smooth gradients everywhere...
      double red = 255.0 * u;
      double green = 255.0 * v;
      double blue = 255.0 * (0.5 + 0.5 * std::sin(6.0 * u + 4.0 * v));
      // ...with a 6 × 4 grid of flat patches in the upper half.
      const int px = static_cast<int>(u * 7.999);
      const int py = static_cast<int>(v * 7.999);
      const double fx = u * 8.0 - px;
      const double fy = v * 8.0 - py;
      if (py < 4 && fx > 0.1 && fy > 0.15 && px >= 1 && px <= 6) {
        const int k = py * 6 + (px - 1);
        red = (k * 53) % 256;
        green = (k * 97 + 40) % 256;
        blue = (k * 151 + 90) % 256;
      }
      r(y, x) = std::round(clamp255(red));
      g(y, x) = std::round(clamp255(green));
      b(y, x) = std::round(clamp255(blue));
    }
  }
}

// The tint the object camera adds.
double tint(double own, double a, double b, double gamma, double gain, double offset) {
  const double s = own / 255.0;
  const double t = gain * std::pow(s, gamma) + offset + 0.06 * (a / 255.0) - 0.04 * (b / 255.0);
  return std::round(clamp255(255.0 * t));
}

int make(const std::string& dir, int width, int height) {
  tint::Plane r, g, b;
  makeScene(width, height, r, g, b);
  tint::Plane orr(r.rows(), r.cols()), og(r.rows(), r.cols()), ob(r.rows(), r.cols());
  for (Eigen::Index y = 0; y < r.rows(); ++y) {
    for (Eigen::Index x = 0; x < r.cols(); ++x) {
      orr(y, x) = tint(r(y, x), g(y, x), b(y, x), 1.35, 0.85, 0.07);
      og(y, x) = tint(g(y, x), b(y, x), r(y, x), 0.80, 0.90, 0.02);
      ob(y, x) = tint(b(y, x), r(y, x), g(y, x), 1.15, 0.75, 0.12);
    }
  }
  // A region to ignore: painted pure green in the object image only.
  const Eigen::Index top = height * 23 / 32, left = width * 11 / 16;
  const Eigen::Index rows = height * 3 / 16, cols = width * 5 / 24;
  orr.block(top, left, rows, cols).setZero();
  og.block(top, left, rows, cols).setConstant(255.0);
  ob.block(top, left, rows, cols).setZero();
  try {
    tint::writeImage(dir + "/ref.bmp", r, g, b);
    tint::writeImage(dir + "/obj.bmp", orr, og, ob);
  } catch (...) {
    std::fprintf(stderr, "tintsample: cannot write the sample images into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 3) return make(argv[2], 480, 320);
  if (command == "make" && argc == 5) {
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (width >= 2 && height >= 2 && width <= 100000 && height <= 100000) return make(argv[2], width, height);
  }
  std::fprintf(stderr, "usage: tintsample make DIR [WIDTH HEIGHT]\n");
  return 2;
}
