/*
 * Tests the frame a command-line program runs in: the bytes that report a failed file, the reading
 * of options and file names from argv, and the way exceptions become an exit status and text on
 * standard error. A Refused thrown inside guarded() leaves it as a FailureText carrying the file's
 * name, and runTool() turns that into the failure line and status -1. Other exceptions pass
 * through guarded() and reach runTool() as they are, which words them differently. Environment
 * variables, the memory limit and the captured streams belong to the whole process, so tests set
 * them up before each run they check.
 */
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "environment.h"

namespace {

using testing_support::ScopedEnvironment;

// Takes unsigned values because 0x82 in a list of char would be a narrowing error where char is
// signed; the cast then keeps the bit pattern.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The suffixes as the Shift_JIS byte values, typed independently of the code.
const std::string kRead = bytes({0x20, 0x82, 0xCC, 0x93, 0xC7, 0x82, 0xDD, 0x8D, 0x9E, 0x82, 0xDD, 0x82, 0xC9,
                                 0x8E, 0xB8, 0x94, 0x73, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB5, 0x82, 0xBD});
// Shares its first three bytes and its tail from 0x82, 0xC9 onwards with kRead. The bytes between
// differ, so a failure reported with the wrong access does not compare equal.
const std::string kWrite = bytes({0x20, 0x82, 0xCC, 0x8F, 0x91, 0x82, 0xAB, 0x8F, 0x6F, 0x82, 0xB5, 0x82, 0xC9,
                                  0x8E, 0xB8, 0x94, 0x73, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB5, 0x82, 0xBD});

// The text ends without a line break; runTool adds that when it prints. An empty name leaves the
// suffix alone, with no placeholder.
TEST(FailureText, IsTheNameBytesThenTheShiftJisSuffix) {
  EXPECT_EQ(tint::failureText("ref.bmp", tint::Access::Read), "ref.bmp" + kRead);
  EXPECT_EQ(tint::failureText("out.bmp", tint::Access::Write), "out.bmp" + kWrite);
  EXPECT_EQ(tint::failureText("", tint::Access::Read), kRead);
  // The dot ends the last hex escape. A letter from a to f straight after \x8F would be read as a
  // further digit of it.
  const std::string utf8Name = "\xE7\x94\xBB\xE5\x83\x8F.bmp";  // non-ASCII bytes pass unchanged
  EXPECT_EQ(tint::failureText(utf8Name, tint::Access::Write), utf8Name + kWrite);
}

TEST(FailureText, CarriesTheNameTheAccessAndTheReason) {
  const tint::FailureText failure("out.bmp", tint::Access::Write, "writing failed");
  EXPECT_EQ(failure.bytes(), "out.bmp" + kWrite);
  EXPECT_EQ(failure.name(), "out.bmp");
  EXPECT_EQ(failure.access(), tint::Access::Write);
  EXPECT_EQ(failure.reason(), "writing failed");
  // The empty name, which the failure line shows as nothing, is shown to people.
  EXPECT_EQ(tint::FailureText("", tint::Access::Read, "x").name(), "\"\"");
}

TEST(FileSlot, TakesTheArgumentWhenGivenOtherwiseTheDefault) {
  // The array holds five strings in every case, and argc alone says how many count: with argc 3,
  // slot 3 gives the default although argv[3] is "third".
  const char* argv[] = {"prog", "first", "", "third", "extra"};
  const struct {
    int argc;
    int slot;
    const char* want;
  } cases[] = {
      {1, 1, "dflt"}, {2, 1, "first"}, {2, 2, "dflt"},  {3, 2, ""},  // an empty argument is an empty name
      {3, 3, "dflt"}, {4, 3, "third"}, {5, 3, "third"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tint::fileSlot(c.argc, argv, c.slot, "dflt"), c.want) << c.argc << " " << c.slot;
  }
}

// Options are taken from the front until the first argument that is no option, or is a flag
// already taken; from there on everything is a file name and slots count from 1. For prog --json
// --json, the first sets the flag and the second becomes slot 1.
TEST(Arguments, TakesTheOptionsBeforeTheFileNamesEachOnce) {
  // The true marks an option that takes the next argument as its value; the others are plain
  // flags.
  const std::vector<tint::Option> options = {{"--json"}, {"--x"}, {"--mask", true}};
  const struct {
    std::vector<const char*> argv;
    bool json, x;
    std::optional<std::string> mask;
    std::vector<std::string> slots;  // slots 1 and 2
    // Counts past the two slots listed: prog a --mask m leaves three names, so given is 3.
    int given;                       // the highest slot given
  } cases[] = {
      {{"prog"}, false, false, {}, {"d", "d"}, 0},
      {{"prog", "a", "b"}, false, false, {}, {"a", "b"}, 2},
      {{"prog", "--json", "a"}, true, false, {}, {"a", "d"}, 1},
      {{"prog", "--x", "--json"}, true, true, {}, {"d", "d"}, 0},
      {{"prog", "a", "--json"}, false, false, {}, {"a", "--json"}, 2},      // after a name: a name
      {{"prog", "--json", "--json"}, true, false, {}, {"--json", "d"}, 1},  // taken once; then a name
      {{"prog", "--JSON", ""}, false, false, {}, {"--JSON", ""}, 2},
      {{"prog", "--mask", "m.png", "a"}, false, false, "m.png", {"a", "d"}, 1},
      {{"prog", "--json", "--mask", "m", "a"}, true, false, "m", {"a", "d"}, 1},  // either order
      {{"prog", "--mask", "m", "--json", "a", "b"}, true, false, "m", {"a", "b"}, 2},
      {{"prog", "--mask", "--json", "a"}, false, false, "--json", {"a", "d"}, 1},  // a value, whatever it is
      {{"prog", "--mask", ""}, false, false, "", {"d", "d"}, 0},                   // the empty name
      {{"prog", "a", "--mask", "m"}, false, false, {}, {"a", "--mask"}, 3},        // after a name: a name
      {{"prog", "--mask=m", "a"}, false, false, {}, {"--mask=m", "a"}, 2},         // not an option
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.argv) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    // Unlike main's argv, the vector has no null pointer after its last element, so the count
    // passed is the only bound on reading.
    const tint::Arguments arguments(static_cast<int>(c.argv.size()), c.argv.data(), options);
    EXPECT_EQ(arguments.has("--json"), c.json);
    EXPECT_EQ(arguments.has("--x"), c.x);
    EXPECT_EQ(arguments.has("--mask"), c.mask.has_value());
    // An option not given yields nullopt and one given an empty value yields "", so the two must
    // not be merged: a caller would lose the difference between no mask and a mask with an empty
    // name.
    EXPECT_EQ(arguments.value("--mask"), c.mask);
    EXPECT_EQ(arguments.slot(1, "d"), c.slots[0]);
    EXPECT_EQ(arguments.slot(2, "d"), c.slots[1]);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(arguments.given(k), k <= c.given) << k;
  }
}

// A repeated option with a value is refused, whereas a repeated flag turns into a file name. The
// second --mask is still recognised with --json in between.
TEST(Arguments, RefusesAnOptionsValueMissingOrGivenTwice) {
  const std::vector<tint::Option> options = {{"--json"}, {"--mask", true}};
  const struct {
    std::vector<const char*> argv;
    std::string sentence;
  } cases[] = {
      {{"prog", "--mask"}, "--mask needs a file name after it"},
      {{"prog", "--json", "--mask"}, "--mask needs a file name after it"},
      {{"prog", "--mask", "a", "--mask", "b", "ref"}, "--mask is given twice"},
      {{"prog", "--mask", "a", "--json", "--mask", "b"}, "--mask is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    try {
      const tint::Arguments arguments(static_cast<int>(c.argv.size()), c.argv.data(), options);
      ADD_FAILURE() << "taken";
    } catch (const tint::ArgumentsRefused& refused) {
      EXPECT_EQ(std::string(refused.what()), c.sentence);
    }
  }
}

// The failure a guarded step throws, or nothing.
template <class Thrower>
std::optional<tint::FailureText> failureOf(Thrower thrower, tint::Access access) {
  // Only FailureText is caught, so another exception would escape and fail the calling test. The
  // return copies the failure into the optional, because the exception object ends with the
  // handler.
  try {
    tint::guarded("name.csv", access, thrower);
  } catch (const tint::FailureText& failure) {
    return failure;
  }
  return std::nullopt;
}

TEST(Guarded, TurnsARefusalIntoTheFailureOfItsFileWithTheRefusalsSentence) {
  using tint::Access;
  using tint::Refusal;
  using tint::Refused;
  const auto plain = failureOf([] { throw Refused(Refusal::CannotOpen); }, Access::Read);
  // Stops the test here when nothing was thrown, since reading through an empty optional is
  // undefined.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->bytes(), "name.csv" + kRead);
  EXPECT_EQ(plain->reason(), tint::refusalText(Refusal::CannotOpen));
  const auto detailed = failureOf([] { throw Refused(Refusal::WriteFailed, "no room left"); }, Access::Write);
  ASSERT_TRUE(detailed);
  EXPECT_EQ(detailed->bytes(), "name.csv" + kWrite);
  // A detail given with the refusal replaces the general sentence of refusalText rather than being
  // added to it.
  EXPECT_EQ(detailed->reason(), "no room left");
  EXPECT_FALSE(failureOf([] {}, Access::Read));
}

TEST(Guarded, LetsAnythingElsePassAsItIs) {
  // A fault of the program or memory exhausted is no failure of the file.
  const auto step = [](auto thrower) { tint::guarded("name.csv", tint::Access::Read, thrower); };
  EXPECT_THROW(step([] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_THROW(step([] { throw std::runtime_error("x"); }), std::runtime_error);
  // An int lies outside the std::exception hierarchy, so the rule is checked for types a handler
  // of std::exception would miss.
  EXPECT_THROW(step([] { throw 42; }), int);
}

// runStep takes the guard as its first argument, so a library can run its steps without fixing how
// refusals are reported. With guardedStep the refusal becomes a FailureText; with {} the step's
// own exception reaches the caller.
TEST(GuardedStep, IsTheGuardALibraryRunsItsStepsThrough) {
  const auto refuse = [] { throw tint::Refused(tint::Refusal::CannotCreate); };
  try {
    tint::runStep(tint::guardedStep, "out.bmp", tint::Access::Write, refuse);
    ADD_FAILURE() << "nothing was thrown";
  } catch (const tint::FailureText& failure) {
    EXPECT_EQ(failure.bytes(), "out.bmp" + kWrite);
  }
  // Without a guard, the refusal comes out as it is.
  EXPECT_THROW(tint::runStep({}, "out.bmp", tint::Access::Write, refuse), tint::Refused);
}

TEST(RunTool, ReturnsZeroAndPrintsNothingAfterACompleteRun) {
  bool ran = false;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(tint::runTool("prog", [&] { ran = true; }), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(ran);
}

// Only the exact value "1" adds the second line; "0", "yes" and the empty string act like an unset
// variable. The failure line comes first and is the same in every case.
TEST(RunTool, PrintsTheFailureLineAndTheReasonOnlyWhenAsked) {
  // Standard error is a file here, not a terminal (programs_test has the terminal).
  const std::string line = "a.bmp" + kRead + "\n";
  const std::string reason =
      "prog: a.bmp: the object image (3 \xC3\x97 4) is smaller than the reference (4 \xC3\x97 3)\n";
  const struct {
    std::optional<std::string> explain;
    std::string err;
  } cases[] = {{std::nullopt, line}, {"0", line}, {"yes", line}, {"", line}, {"1", line + reason}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.explain ? "TINT_EXPLAIN=" + *c.explain : "TINT_EXPLAIN unset");
    const ScopedEnvironment explain("TINT_EXPLAIN", c.explain);
    ::testing::internal::CaptureStderr();
    const int status = tint::runTool("prog", [] {
      tint::guarded("a.bmp", tint::Access::Read, [] {
        throw tint::Refused(tint::Refusal::SmallerThanReference,
                            "the object image (3 \xC3\x97 4) is smaller than the reference (4 \xC3\x97 3)");
      });
      // Shows that guarded() throws on instead of swallowing the refusal. If this line ran, the
      // status would still be -1, but the text would report an internal failure and the comparison
      // below would catch it.
      throw std::logic_error("later steps must not run");
    });
    EXPECT_EQ(status, -1);
    // Reading the text also ends the capture. GoogleTest allows one capture per stream at a time,
    // so this must happen before the next row starts its own.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }
}

// Without a guarded step no file is known, so the Shift_JIS line is absent and the program's name
// leads instead. Refusals and refused arguments print their own sentence; exhausted memory and
// faults also say that no output was written.
TEST(RunTool, SaysWhatWentWrongOutsideTheGuardedStepsInOneLine) {
  const ScopedEnvironment explain("TINT_EXPLAIN", std::string("1"));  // no second line for these
  const struct {
    const char* what;
    // Lambdas without captures convert to plain function pointers, which lets every row hold one.
    void (*thrower)();
    std::string err;
  } cases[] = {
      {"a refusal", [] { throw tint::Refused(tint::Refusal::WriteFailed, "the report could not be written"); },
       "prog: the report could not be written\n"},
      {"memory", [] { throw std::bad_alloc(); }, "prog: out of memory; no output was written\n"},
      {"a fault", [] { throw std::runtime_error("index out of range"); },
       "prog: internal failure: index out of range; no output was written\n"},
      {"a fault of no known kind", [] { throw 42; },
       "prog: internal failure: an exception of no known kind; no output was written\n"},
      {"arguments", [] { throw tint::ArgumentsRefused("--mask is given twice"); }, "prog: --mask is given twice\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tint::runTool("prog", c.thrower), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }
}

TEST(Warn, PrintsOneLineAndTheRunGoesOnToSucceed) {
  ::testing::internal::CaptureStderr();
  // A warning is printed without throwing, so it leaves the status at 0.
  const int status = tint::runTool("prog", [] { tint::warn("prog", "obj.jpg: a region of near-green"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prog: warning: obj.jpg: a region of near-green\n");
}

// The guard lets bad_alloc through, so the line does not mention a.bmp: blaming the file would
// mislead the user.
TEST(RunTool, AFaultInsideAGuardedStepIsAFaultNotAFailureOfTheFile) {
  ::testing::internal::CaptureStderr();
  const int status =
      tint::runTool("prog", [] { tint::guarded("a.bmp", tint::Access::Read, [] { throw std::bad_alloc(); }); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prog: out of memory; no output was written\n");
}

// TINT_MEMORY_LIMIT, when set and not empty, is the limit of the steps
// that hold a whole image; a value that is no size leaves the default, with
// a warning line.
TEST(RunTool, TakesTheMemoryLimitFromTheEnvironment) {
  const testing_support::ScopedMemoryLimit restored(tint::kDefaultMemoryLimit);
  const struct {
    std::optional<std::string> value;
    // K, M, G and T step by powers of 1024: 512M is 512 << 20, or 536870912 bytes, while a bare
    // number counts bytes.
    std::uint64_t limit;
    std::string err;
  } cases[] = {
      {std::nullopt, tint::kDefaultMemoryLimit, ""},
      {"", tint::kDefaultMemoryLimit, ""},
      {"512M", 512ull << 20, ""},
      {"100000", 100000, ""},
      {"half", tint::kDefaultMemoryLimit,
       "prog: warning: TINT_MEMORY_LIMIT is not a size (bytes, or a number with K, M, G or T); the limit stays 2 "
       "GiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("unset"));
    const ScopedEnvironment given("TINT_MEMORY_LIMIT", c.value);
    // Clears what the row before left behind. The row "half" follows "100000" and expects the
    // default, so a leftover limit would make it fail.
    tint::setMemoryLimit(tint::kDefaultMemoryLimit);
    std::uint64_t seen = 0;
    ::testing::internal::CaptureStderr();
    // The limit is read inside the run because runTool must have applied the variable before it
    // calls the body. A bad value only warns, so the status stays 0.
    EXPECT_EQ(tint::runTool("prog", [&] { seen = tint::memoryLimit(); }), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(seen, c.limit);
  }
}

}  // namespace
