// An environment variable, or the process's memory limit, set for the
// length of a test, and put back after.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/memorylimit.h"

namespace testing_support {

class ScopedEnvironment {
 public:
  // Sets `name` to `value`, or removes it when there is none (and, on
  // Windows, when `value` is empty).
  ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* was = std::getenv(name_.c_str())) old_ = was;
    set(value);
  }
  ~ScopedEnvironment() { set(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value->c_str() : "");  // empty removes it
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

class ScopedMemoryLimit {
 public:
  explicit ScopedMemoryLimit(std::uint64_t bytes) : old_(tint::memoryLimit()) { tint::setMemoryLimit(bytes); }
  ~ScopedMemoryLimit() { tint::setMemoryLimit(old_); }
  ScopedMemoryLimit(const ScopedMemoryLimit&) = delete;
  ScopedMemoryLimit& operator=(const ScopedMemoryLimit&) = delete;

 private:
  std::uint64_t old_;
};

}  // namespace testing_support
