#include "frame/frame.h"

#include <cstdio>
#include <initializer_list>

namespace tint {

std::string failureText(const std::string& fileName, Access access) {
  const std::string_view suffix = access == Access::Read ? kReadFailureSuffix : kWriteFailureSuffix;
  std::string text;
  text.reserve(fileName.size() + suffix.size());
  text.append(fileName).append(suffix);
  return text;
}

std::string fileSlot(int argc, const char* const* argv, int k, const char* fallback) {
  return argc > k ? std::string(argv[k]) : std::string(fallback);
}

namespace {

// Standard error through stdio, which is unbuffered; the bytes go out as they
// are, with no conversion of any kind. Nothing here allocates, so reporting
// works when memory is exhausted.
void writeLine(std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void reportFailure(const FailureText& failure) { writeLine({failure.bytes()}); }

void reportUnexpected(std::string_view program, std::string_view what) { writeLine({program, ": ", what}); }

}  // namespace tint
