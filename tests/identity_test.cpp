// Whether a name reaches the file standard output is on
// (platform/identity.h): by the file's own name, by a link, by /dev/stdout;
// not another file, nor a name of nothing, nor a device.
#include "platform/identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "support.h"

namespace {

using namespace testing_support;

// Standard output put on the file `name` (or a device) for the length of a
// test, and put back after.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(const std::string& name) {
    std::fflush(stdout);
#ifdef _WIN32
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    file_ = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
#else
    saved_ = dup(STDOUT_FILENO);
    const int fd = open(name.c_str(), O_WRONLY);
    dup2(fd, STDOUT_FILENO);
    close(fd);
#endif
  }
  ~StandardOutputOn() {
#ifdef _WIN32
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(file_);
#else
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
#endif
  }
  StandardOutputOn(const StandardOutputOn&) = delete;
  StandardOutputOn& operator=(const StandardOutputOn&) = delete;

 private:
#ifdef _WIN32
  HANDLE saved_;
  HANDLE file_;
#else
  int saved_;
#endif
};

TEST(IsStandardOutput, TheFileStandardOutputIsOnByAnyOfItsNames) {
  ScratchDir dir;
  writeFile(dir.file("out"), "");
  writeFile(dir.file("other"), "");
  bool byName = false, other = true, missing = true;
#ifndef _WIN32
  bool byLink = false, byDescriptor = false;  // no hard link or /dev/stdout on Windows
#endif
  {
    const StandardOutputOn on(dir.file("out"));
    byName = tint::isStandardOutput(dir.file("out"));
#ifndef _WIN32
    fs::create_hard_link(dir.file("out"), dir.file("link"));
    byLink = tint::isStandardOutput(dir.file("link"));
    byDescriptor = tint::isStandardOutput("/dev/stdout");
#endif
    other = tint::isStandardOutput(dir.file("other"));
    missing = tint::isStandardOutput(dir.file("missing"));
  }
  EXPECT_TRUE(byName);
#ifndef _WIN32
  EXPECT_TRUE(byLink);
  EXPECT_TRUE(byDescriptor);
#endif
  EXPECT_FALSE(other);
  EXPECT_FALSE(missing);
}

TEST(IsStandardOutput, NeverADeviceThatKeepsNothing) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  bool same = true;
  {
    const StandardOutputOn on(device);
    same = tint::isStandardOutput(device);
  }
  EXPECT_FALSE(same);
}

}  // namespace
