// The frame every program's entry runs in: file-name slots with defaults, one
// guard around each read and each write, and the outermost handler that turns
// a failed step into one line on standard error and exit status -1 (which a
// shell on Linux, where exit statuses are 8 bits wide, sees as 255); and the
// answers to --help and --version.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frame/streams.h"
#include "refusal/refusal.h"

namespace tint {

// Which way a guarded step touches its file; it picks the message suffix.
enum class Access { Read, Write };

// Shift_JIS bytes of the two suffixes, written as they are whatever the
// locale: " の読み込みに失敗しました" and " の書き出しに失敗しました".
inline constexpr std::string_view kReadFailureSuffix =
    "\x20\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
inline constexpr std::string_view kWriteFailureSuffix =
    "\x20\x82\xCC\x8F\x91\x82\xAB\x8F\x6F\x82\xB5\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

// The payload of a failed guarded step: the file name's bytes followed by the
// suffix. Thrown by guarded() only and caught by runTool() only.
class FailureText {
 public:
  explicit FailureText(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::string& bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

// The failure text for a file name: its bytes unchanged, then the suffix.
std::string failureText(const std::string& fileName, Access access);

// File-name slot k (1, 2 or 3): argument k when at least k arguments were
// given, used unchanged even when empty; otherwise the default.
std::string fileSlot(int argc, const char* const* argv, int k, const char* fallback);

// A request for information instead of a run: when the one and only
// argument is "--help", writes `usage` followed by the lines every program
// shares (the two requests and the exit statuses) to standard output; when
// it is "--version", writes "PROGRAM (tint) VERSION", the version the build
// was made from. Either way no file is touched, and the result is the exit
// status: 0, or -1 after reporting that standard output could not be
// written. With any other arguments nothing is done and the result is empty:
// the arguments are file names, "--help" among them ("./--help" names such a
// file in any position).
std::optional<int> answerRequest(std::string_view program, int argc, const char* const* argv, std::string_view usage);

// Runs one read or write. Whatever it throws is replaced by the failure text
// of that file, so the kind of exception never reaches the user.
template <class Operation>
void guarded(const std::string& fileName, Access access, Operation&& operation) {
  try {
    std::forward<Operation>(operation)();
  } catch (...) {
    throw FailureText(failureText(fileName, access));
  }
}

// Writes the failure line (text and newline) to standard error and flushes it.
void reportFailure(const FailureText& failure);

// Writes one line in plain words for a failure outside the guarded steps.
void reportUnexpected(std::string_view program, std::string_view what);

// The outermost handler. Returns 0 when body completes. A failure text is
// printed as it stands; anything else (a refusal or memory exhausted in a
// computation between the guarded steps) is reported with one line of our
// own: the program's name and what went wrong. Either way the result is -1 and, since
// every program writes its output last, no output file has been touched.
template <class Body>
int runTool(std::string_view program, Body&& body) noexcept {
  if (!holdStandardStreams()) return -1;  // before any file is opened: see streams.h
  try {
    std::forward<Body>(body)();
    return 0;
  } catch (const FailureText& failure) {
    reportFailure(failure);
  } catch (const Refused& refused) {
    reportUnexpected(program, refused.what());
  } catch (const std::bad_alloc&) {
    reportUnexpected(program, "out of memory; no output was written");
  } catch (...) {
    reportUnexpected(program, "internal failure; no output was written");
  }
  return -1;
}

}  // namespace tint
