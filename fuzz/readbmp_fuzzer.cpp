// Fuzz target for readBmp. A file is either refused or read into three planes
// of one shape, of whole samples 0..255, no larger than the file can hold,
// which survive a write and a second read unchanged. Reading into byte planes
// refuses the same files and gives the same samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/bmp.h"
#include "input_file.h"

namespace {

// Shape and samples equal; compares storage directly, since a plane of no
// rows may still have two billion columns to walk.
template <class A, class B>
bool samePlane(const A& a, const B& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() && std::equal(a.data(), a.data() + a.size(), b.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input("bmp-input");
  static fuzzing::InputFile output("bmp-output");

  const std::string& path = input.hold(data, size);
  tint::BytePlane byteR, byteG, byteB;
  bool bytesRead = true;
  try {
    tint::readBmp(path, byteR, byteG, byteB);
  } catch (...) {
    bytesRead = false;
  }

  tint::Plane r, g, b;
  try {
    tint::readBmp(path, r, g, b);
  } catch (...) {
    if (bytesRead) std::abort();
    return 0;
  }
  if (!bytesRead || !samePlane(byteR, r) || !samePlane(byteG, g) || !samePlane(byteB, b)) std::abort();
  if (g.rows() != r.rows() || b.rows() != r.rows() || g.cols() != r.cols() || b.cols() != r.cols()) std::abort();
  // Each pixel takes at least three bytes of the file.
  if (static_cast<std::uint64_t>(r.size()) > size / 3) std::abort();
  for (const tint::Plane* p : {&r, &g, &b}) {
    for (Eigen::Index i = 0; i < p->size(); ++i) {
      const double v = p->data()[i];
      if (!(v >= 0.0 && v <= 255.0) || v != std::floor(v)) std::abort();
    }
  }

  tint::Plane r2, g2, b2;
  try {
    tint::writeBmp(output.path(), r, g, b);
    tint::readBmp(output.path(), r2, g2, b2);
  } catch (...) {
    std::abort();
  }
  if (!samePlane(r2, r) || !samePlane(g2, g) || !samePlane(b2, b)) std::abort();
  return 0;
}
