// Helpers shared by the tests: a scratch directory, whole-file I/O, hand-made
// BMP files and running the built programs as processes.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "imageio/bmp.h"
#include "imageio/errors.h"
#include "imageio/frame.h"
#include "imageio/model.h"

namespace tint {
// Test messages name a refusal by its text.
inline std::ostream& operator<<(std::ostream& out, Refusal reason) { return out << refusalText(reason); }
}  // namespace tint

namespace testing_support {

// The reason the operation was refused. A test failure when it was not
// refused, or refused by anything but Refused.
template <class Operation>
tint::Refusal refusalOf(Operation&& operation) {
  try {
    operation();
  } catch (const tint::Refused& refused) {
    return refused.reason();
  } catch (...) {
    ADD_FAILURE() << "refused without a reason";
    return tint::Refusal::CannotOpen;
  }
  ADD_FAILURE() << "nothing was refused";
  return tint::Refusal::CannotOpen;
}

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tint-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Rgb {
  std::uint8_t r, g, b;
};

inline void putU16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

inline void putU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t getU32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The 54 bytes of the two headers with the fields a reader looks at.
inline std::string bmpHeaders(std::int32_t width, std::int32_t height, std::uint16_t bits,
                              std::uint32_t offBits = 54) {
  std::string h(54, '\0');
  h[0] = 'B';
  h[1] = 'M';
  putU32(h, 10, offBits);
  putU32(h, 14, 40);
  putU32(h, 18, static_cast<std::uint32_t>(width));
  putU32(h, 22, static_cast<std::uint32_t>(height));
  putU16(h, 26, 1);
  putU16(h, 28, bits);
  return h;
}

struct BmpOptions {
  bool topDown = false;            // negative height, top line first
  std::uint16_t bits = 24;         // 24 or 32
  std::string gap;                 // bytes between the headers and the pixels
  std::uint8_t filler = 0xA5;      // pad bytes and the fourth byte of 32-bit pixels
};

// A whole BMP file of an image given top line first, left to right.
inline std::string makeBmp(int width, int height, const std::vector<Rgb>& pixels, const BmpOptions& o = {}) {
  const int pixelSize = o.bits / 8;
  const int stride = o.bits == 24 ? (3 * width + 3) & ~3 : 4 * width;
  std::string file = bmpHeaders(width, o.topDown ? -height : height, o.bits,
                                static_cast<std::uint32_t>(54 + o.gap.size()));
  file += o.gap;
  for (int k = 0; k < height; ++k) {
    const int y = o.topDown ? k : height - 1 - k;
    std::string row(static_cast<std::size_t>(stride), static_cast<char>(o.filler));
    for (int x = 0; x < width; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
      row[static_cast<std::size_t>(pixelSize * x)] = static_cast<char>(p.b);
      row[static_cast<std::size_t>(pixelSize * x + 1)] = static_cast<char>(p.g);
      row[static_cast<std::size_t>(pixelSize * x + 2)] = static_cast<char>(p.r);
    }
    file += row;
  }
  putU32(file, 2, static_cast<std::uint32_t>(file.size()));
  return file;
}

// A small picture with no symmetry: every pixel and every channel differs, so
// a swap of red and blue, a flipped row order or a shifted column shows.
inline std::vector<Rgb> asymmetricPixels(int width, int height) {
  std::vector<Rgb> p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.push_back({static_cast<std::uint8_t>(10 + 40 * x + 3 * y), static_cast<std::uint8_t>(200 - 17 * y + x),
                   static_cast<std::uint8_t>(251 - 29 * x - 5 * y)});
    }
  }
  return p;
}

struct Image {
  tint::Plane r, g, b;
};

inline Image imageOf(int width, int height, const std::vector<Rgb>& pixels) {
  Image im{tint::Plane(height, width), tint::Plane(height, width), tint::Plane(height, width)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
      im.r(y, x) = p.r;
      im.g(y, x) = p.g;
      im.b(y, x) = p.b;
    }
  }
  return im;
}

struct RunResult {
  int status = -1;  // exit status 0..255, or -1 when the process did not exit normally
  std::string out;
  std::string err;
  long peakKb = 0;  // the child's largest resident set, in kilobytes
};

// Runs a program in a directory with the given arguments and captures both
// output streams. A non-zero addressSpace limits the child's virtual memory;
// a non-zero fileSize limits the size of any file it writes (and a write past
// it fails rather than ending the child by SIGXFSZ).
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& workDir, rlim_t addressSpace = 0, rlim_t fileSize = 0) {
  const ScratchDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (fileSize != 0) {
      const rlimit limit{fileSize, fileSize};
      std::signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  if (wait4(pid, &wstatus, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.peakKb = usage.ru_maxrss;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

// ---- the programs as processes ------------------------------------------

const std::string kReadSuffix{tint::kReadFailureSuffix};
const std::string kWriteSuffix{tint::kWriteFailureSuffix};
constexpr int kFailureStatus = 255;  // -1 as an 8-bit exit status

inline void expectSuccess(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// The one failure line on standard error, nothing on standard output.
inline void expectFailure(const RunResult& r, const std::string& line) {
  EXPECT_EQ(r.status, kFailureStatus);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line + "\n");
}

// The model term by term (correctPixel) at every pixel of the planes: the
// yardstick the tests hold the correction's faster forms to.
inline void correctPlanes(Image& im, const tint::CoefficientTable& table) {
  for (Eigen::Index i = 0; i < im.r.size(); ++i) {
    double out[3];
    tint::correctPixel(table, im.r.data()[i], im.g.data()[i], im.b.data()[i], out);
    im.r.data()[i] = out[0];
    im.g.data()[i] = out[1];
    im.b.data()[i] = out[2];
  }
}

}  // namespace testing_support
