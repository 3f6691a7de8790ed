// The frame every program's entry runs in: the answers to --help and
// --version, the settings of the process as a whole, options and file-name
// slots with defaults, one guard around each read and each write, and the
// outermost handler that turns a failed step into one line on standard
// error and exit status -1 (which a shell on Linux, where exit statuses are
// 8 bits wide, sees as 255).
//
// A program's entry is one call:
//
//   int main(int argc, char** argv) {
//     return tint::runProgram({"tintplot", kUsage}, argc, argv, [](const tint::Arguments& files) {
//       const std::string params = files.slot(1, "params.csv");
//       ...
//     });
//   }
//
// The parts it is made of (answerRequest, runTool, fileSlot) stay callable
// on their own.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "refusal/filestep.h"
#include "refusal/refusal.h"

namespace tint {

// Shift_JIS bytes of the two suffixes, written as they are whatever the
// locale: " の読み込みに失敗しました" and " の書き出しに失敗しました".
inline constexpr std::string_view kReadFailureSuffix =
    "\x20\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
inline constexpr std::string_view kWriteFailureSuffix =
    "\x20\x82\xCC\x8F\x91\x82\xAB\x8F\x6F\x82\xB5\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

// The failure text for a file name: its bytes unchanged, then the suffix.
std::string failureText(const std::string& fileName, Access access);

// A failed guarded step: which file, which way, and why. Thrown by guarded()
// only and caught by runTool() only.
class FailureText {
 public:
  // `reason`: a sentence for people, in English, UTF-8 (Refused::what()).
  FailureText(const std::string& fileName, Access access, std::string reason);

  // The failure line: failureText() of the file.
  const std::string& bytes() const noexcept { return bytes_; }
  // The file's name as people read it, for the line that may follow: in
  // UTF-8 (platform/names.h), and "" for the empty name.
  const std::string& name() const noexcept { return name_; }
  Access access() const noexcept { return access_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string bytes_;
  std::string name_;  // as people read it
  Access access_;
  std::string reason_;
};

// A command line that names an option in a way the frame cannot take: an
// option's value missing (the option is the last argument), or an option
// with a value given twice. Its what() is the sentence for people ("--mask
// needs a file name after it"); the frame prints it after the program's
// name and ends the run with status -1, before any file is touched.
class ArgumentsRefused : public std::exception {
 public:
  explicit ArgumentsRefused(std::string sentence)
      : sentence_(std::make_shared<const std::string>(std::move(sentence))) {}
  const char* what() const noexcept override { return sentence_->c_str(); }

 private:
  std::shared_ptr<const std::string> sentence_;  // shared, so that copying cannot fail
};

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

// Runs one read or write. A refusal is replaced by the failure text of that
// file, carrying the refusal's sentence. Anything else (a fault of the
// program, memory exhausted) is no failure of the file: it passes on to
// runTool(), which says what it is.
template <class Operation>
void guarded(const std::string& fileName, Access access, Operation&& operation) {
  try {
    std::forward<Operation>(operation)();
  } catch (const Refused& refused) {
    throw FailureText(fileName, access, refused.what());
  }
}

// guarded() as a library takes it (refusal/filestep.h).
void guardedStep(const std::string& fileName, Access access, const std::function<void()>& step);

// True when a failure line is followed by the line for people: when the
// environment variable TINT_EXPLAIN is 1, or standard error is a terminal
// and TINT_EXPLAIN is not 0. A script that reads standard error from a pipe
// or a file sees the failure line alone.
bool explaining() noexcept;

// Writes the failure line (text and newline) to standard error, then, when
// explaining(), the line for people, "PROGRAM: NAME: reason"; and flushes
// it.
void reportFailure(std::string_view program, const FailureText& failure) noexcept;

// Writes one line in plain words, "PROGRAM: what", for a failure outside
// the guarded steps.
void reportUnexpected(std::string_view program, std::string_view what) noexcept;

// Writes "PROGRAM: internal failure: WHAT; no output was written": an
// exception that is no refusal, a fault of the program.
void reportInternalFailure(std::string_view program, std::string_view what) noexcept;

// Writes one line in plain words, "PROGRAM: warning: TEXT": something the
// user should know of a run that goes on and succeeds (its status stays 0).
// The libraries only return what they found; the programs say it here.
void warn(std::string_view program, std::string_view text) noexcept;

// A file's name as people read it in a line of text: in UTF-8
// (platform/names.h), and "" (two quotes) for the empty name.
std::string nameForPeople(const std::string& fileName);

// What the frame sets for the process before a program's first step
// (platform/process.h): the standard streams held open, then the clean-up
// of temporaries on the signals or console events that end the process;
// the broken pipe ignored when asked. False when the program must stop at
// once (a standard stream could not be held).
bool settleProcess(bool brokenPipeIgnored) noexcept;

// The ceiling on the memory of the steps that hold a whole image
// (platform/memorylimit.h), from the environment variable
// TINT_MEMORY_LIMIT when it is set and not empty: a number of bytes, or of
// K, M, G or T (binary multiples) as parseMemorySize reads it. A value
// that is no size leaves the default of 2 GiB, with a warning line.
void settleMemoryLimit(std::string_view program) noexcept;

namespace frame_detail {

template <class Body>
int runSettled(std::string_view program, bool brokenPipeIgnored, Body&& body) noexcept {
  if (!settleProcess(brokenPipeIgnored)) return -1;  // before any file is opened
  settleMemoryLimit(program);
  try {
    std::forward<Body>(body)();
    return 0;
  } catch (const FailureText& failure) {
    reportFailure(program, failure);
  } catch (const ArgumentsRefused& arguments) {
    reportUnexpected(program, arguments.what());
  } catch (const Refused& refused) {
    reportUnexpected(program, refused.what());
  } catch (const std::bad_alloc&) {
    reportUnexpected(program, "out of memory; no output was written");
  } catch (const std::exception& fault) {
    reportInternalFailure(program, fault.what());
  } catch (...) {
    reportInternalFailure(program, "an exception of no known kind");
  }
  return -1;
}

}  // namespace frame_detail

// The outermost handler. Settles the process (settleProcess(),
// settleMemoryLimit()), then runs body; returns 0 when it completes. A
// failure text is printed as it stands
// (with the line for people when explaining()); a refusal outside the
// guarded steps (a computation between them) as one line of our own, the
// program's name and its sentence; memory exhausted anywhere as "PROGRAM:
// out of memory; no output was written"; any other exception, a fault of the
// program, as "PROGRAM: internal failure: WHAT; no output was written".
// Either way the result is -1 and, since every program writes its output
// last, no output file has been touched.
template <class Body>
int runTool(std::string_view program, Body&& body) noexcept {
  return frame_detail::runSettled(program, false, std::forward<Body>(body));
}

// An option a program takes before its file names: a word alone ("--json"),
// or a word and the argument after it, its value ("--mask FILE").
struct Option {
  std::string_view name;
  bool takesValue = false;
};

// A program as the frame knows it.
struct Program {
  std::string_view name;
  std::string_view usage;  // what --help prints before the lines every program shares
  // The options it takes before its file names, in any order. The first
  // argument that is none of them is file name 1, and so is a word alone
  // given a second time ("--json --json" names a first file "--json"). An
  // option with a value takes the next argument, whatever it is, as its
  // value; it cannot be given twice, nor be the last argument
  // (ArgumentsRefused).
  std::vector<Option> options = {};
  // Its output is standard output itself (tintcheck's report): a reader
  // that has gone away makes a write fail, which the program reports,
  // rather than ending it by a signal.
  bool writesStandardOutput = false;
};

// The command line of a run: the options given, and the file-name slots
// after them.
class Arguments {
 public:
  // Throws ArgumentsRefused as Program says.
  Arguments(int argc, const char* const* argv, const std::vector<Option>& options);

  // True when the option was given.
  bool has(std::string_view option) const;
  // The value given to an option that takes one; empty when the option was
  // not given (an empty value given is an empty name, as for a slot).
  std::optional<std::string> value(std::string_view option) const;
  // File-name slot k (1, 2, ...), as fileSlot() takes it.
  std::string slot(int k, const char* fallback) const;
  // True when slot k was given (empty or not).
  bool given(int k) const;

 private:
  std::vector<std::pair<std::string_view, std::optional<std::string>>> given_;
  int count_;
  const char* const* names_;
};

// The whole of a program's entry: answers --help or --version
// (answerRequest()); otherwise settles the process, takes the options and
// runs body(arguments) as runTool() does. The result is the exit status.
template <class Body>
int runProgram(const Program& program, int argc, const char* const* argv, Body&& body) {
  if (const auto answer = answerRequest(program.name, argc, argv, program.usage)) return *answer;
  return frame_detail::runSettled(program.name, program.writesStandardOutput,
                                  [&] { body(Arguments(argc, argv, program.options)); });
}

}  // namespace tint
