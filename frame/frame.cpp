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

std::optional<int> answerRequest(std::string_view program, int argc, const char* const* argv, std::string_view usage) {
  if (argc != 2) return std::nullopt;
  const std::string_view request = argv[1];
  if (request != "--help" && request != "--version") return std::nullopt;
  static constexpr std::string_view kShared =
      "\n"
      "File names are taken by position: a missing one takes its default, an empty\n"
      "one is an empty name, and any after the last are ignored. A file named\n"
      "--help or --version is given as ./--help or ./--version.\n"
      "With --help or --version as the only argument, prints this text or the\n"
      "version. Exit status: 0 on success; 255 (-1 on Windows) when a file cannot\n"
      "be read or written (one line on standard error names it) or anything else\n"
      "fails.\n";
  std::string text;
  if (request == "--help") {
    text.append(usage).append(kShared);
  } else {
    text.append(program).append(" (tint) ").append(TINT_VERSION).append("\n");
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if ((std::fflush(stdout) == 0) & written) return 0;
  reportUnexpected(program, "standard output could not be written");
  return -1;
}

}  // namespace tint
