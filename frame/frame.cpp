/*
 * Sets up a program's process, sorts its command line into options and file names, and prints its
 * failures, warnings and answers. A failed read or write has its texts built in the FailureText
 * constructor, so the reporting functions that run later only print them. Parsed arguments keep
 * views and a pointer into the caller's argv, which must therefore outlive the Arguments object.
 * Settling the standard streams has to come before settling the memory limit, because the latter
 * may already write a warning.
 */
#include "frame/frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/memorylimit.h"
#include "platform/names.h"

namespace tint {

namespace {

std::string_view suffixOf(Access access) { return access == Access::Read ? kReadFailureSuffix : kWriteFailureSuffix; }

// The failure line: to standard error through stdio, which is unbuffered;
// the bytes go out as they are, with no conversion of any kind. The lines in
// English are text for people (console.h). Nothing here allocates, so
// reporting works when memory is exhausted.
void writeFailureLine(std::string_view bytes) noexcept {
  // The length is passed explicitly because a string_view need not end in a NUL.
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

std::string failureText(const std::string& fileName, Access access) {
  const std::string_view suffix = suffixOf(access);
  std::string text;
  text.reserve(fileName.size() + suffix.size());
  text.append(fileName).append(suffix);
  return text;
}

// Everything a report needs is made here, when the step fails: reporting it
// takes no memory.
FailureText::FailureText(const std::string& fileName, Access access, std::string reason)
    : bytes_(failureText(fileName, access)),
      name_(nameForPeople(fileName)),
      access_(access),
      reason_(std::move(reason)) {}

// argc counts the program's own name, so slot k exists only when argc is above k: with argc 2,
// slot 1 is argv[1] and slot 2 takes the fallback.
std::string fileSlot(int argc, const char* const* argv, int k, const char* fallback) {
  return argc > k ? std::string(argv[k]) : std::string(fallback);
}

void guardedStep(const std::string& fileName, Access access, const std::function<void()>& step) {
  guarded(fileName, access, step);
}

// Only the exact texts 1 and 0 decide; another value, an empty one included, counts as unset and
// leaves the choice to the terminal test.
bool explaining() noexcept {
  const char* asked = std::getenv("TINT_EXPLAIN");
  if (asked != nullptr && std::strcmp(asked, "1") == 0) return true;
  if (asked != nullptr && std::strcmp(asked, "0") == 0) return false;
  return standardErrorIsTerminal();
}

void reportFailure(std::string_view program, const FailureText& failure) noexcept {
  writeFailureLine(failure.bytes());
  if (explaining()) writeTextLine({program, ": ", failure.name(), ": ", failure.reason()});
}

void reportUnexpected(std::string_view program, std::string_view what) noexcept {
  writeTextLine({program, ": ", what});
}

void reportInternalFailure(std::string_view program, std::string_view what) noexcept {
  writeTextLine({program, ": internal failure: ", what, "; no output was written"});
}

void warn(std::string_view program, std::string_view text) noexcept { writeTextLine({program, ": warning: ", text}); }

void settleMemoryLimit(std::string_view program) noexcept {
  const char* given = std::getenv("TINT_MEMORY_LIMIT");
  if (given == nullptr || given[0] == '\0') return;
  // Building the warning text allocates, and an exception leaving this noexcept function would end
  // the program, so exhausted memory is swallowed here and the run goes on.
  try {
    if (const std::optional<std::uint64_t> bytes = parseMemorySize(given)) {
      setMemoryLimit(*bytes);
      return;
    }
    warn(program, "TINT_MEMORY_LIMIT is not a size (bytes, or a number with K, M, G or T); the limit stays " +
                      memorySizeText(kDefaultMemoryLimit));
  } catch (const std::bad_alloc&) {
  }
}

std::string nameForPeople(const std::string& fileName) {
  return fileName.empty() ? std::string("\"\"") : fileNameInUtf8(fileName);
}

bool settleProcess(bool brokenPipeIgnored) noexcept {
  if (!holdStandardStreams()) return false;
  if (brokenPipeIgnored) ignoreBrokenPipe();
  removeTemporariesOnEnd();
  return true;
}

// `taken` counts the arguments used up as options and values, so argv[taken + 1] is the next to
// look at. For "prog --json --mask m.png a.png", where --mask takes a value, argc is 5 and `taken`
// goes 0, 1, 3, then a.png stops the loop. That leaves count_ 2 and names_ at m.png, which stands
// where the program's name would, so slot 1 is a.png.
Arguments::Arguments(int argc, const char* const* argv, const std::vector<Option>& options) {
  int taken = 0;
  while (taken + 1 < argc) {
    const std::string_view next = argv[taken + 1];
    const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == next; });
    if (option == options.end()) break;
    if (!option->takesValue) {
      if (has(next)) break;  // a file name, as it was before options took values
      given_.emplace_back(next, std::nullopt);
      ++taken;
      continue;
    }
    // An option with a value given twice is refused rather than taken as a
    // file name: each argument after it would land in the slot before its
    // own, and an input's name in the output's slot.
    if (has(next)) throw ArgumentsRefused(std::string(next) + " is given twice");
    // The value would be argv[taken + 2]; for "prog --mask" that index is 2 and equals argc, so
    // there is none to read.
    if (taken + 2 >= argc) throw ArgumentsRefused(std::string(next) + " needs a file name after it");
    given_.emplace_back(next, std::string(argv[taken + 2]));
    taken += 2;
  }
  count_ = argc - taken;
  names_ = argv + taken;
}

bool Arguments::has(std::string_view option) const {
  return std::any_of(given_.begin(), given_.end(), [&](const auto& g) { return g.first == option; });
}

// The result is also empty for an option that takes no value, even when it was given; has() tells
// the two cases apart.
std::optional<std::string> Arguments::value(std::string_view option) const {
  for (const auto& g : given_) {
    if (g.first == option) return g.second;
  }
  return std::nullopt;
}

std::string Arguments::slot(int k, const char* fallback) const { return fileSlot(count_, names_, k, fallback); }

bool Arguments::given(int k) const { return count_ > k; }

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
  // A full buffer or disk may show only at the flush, so both results count. The single &
  // evaluates both sides, and the flush runs even after a short write.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if ((std::fflush(stdout) == 0) & written) return 0;
  reportUnexpected(program, "standard output could not be written");
  return -1;
}

}  // namespace tint
