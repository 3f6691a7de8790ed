#include "frame/frame.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The suffixes as the Shift_JIS byte values, typed independently of the code.
const std::string kRead = bytes({0x20, 0x82, 0xCC, 0x93, 0xC7, 0x82, 0xDD, 0x8D, 0x9E, 0x82, 0xDD, 0x82, 0xC9,
                                 0x8E, 0xB8, 0x94, 0x73, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB5, 0x82, 0xBD});
const std::string kWrite = bytes({0x20, 0x82, 0xCC, 0x8F, 0x91, 0x82, 0xAB, 0x8F, 0x6F, 0x82, 0xB5, 0x82, 0xC9,
                                  0x8E, 0xB8, 0x94, 0x73, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB5, 0x82, 0xBD});

TEST(FailureText, IsTheNameBytesThenTheShiftJisSuffix) {
  EXPECT_EQ(tint::failureText("ref.bmp", tint::Access::Read), "ref.bmp" + kRead);
  EXPECT_EQ(tint::failureText("out.bmp", tint::Access::Write), "out.bmp" + kWrite);
  EXPECT_EQ(tint::failureText("", tint::Access::Read), kRead);
  const std::string utf8Name = "\xE7\x94\xBB\xE5\x83\x8F.bmp";  // non-ASCII bytes pass unchanged
  EXPECT_EQ(tint::failureText(utf8Name, tint::Access::Write), utf8Name + kWrite);
}

TEST(FileSlot, TakesTheArgumentWhenGivenOtherwiseTheDefault) {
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

template <class Thrower>
std::string failureOf(Thrower thrower, tint::Access access) {
  try {
    tint::guarded("name.csv", access, thrower);
  } catch (const tint::FailureText& failure) {
    return failure.bytes();
  }
  return "(no failure)";
}

TEST(Guarded, TurnsAnyExceptionIntoTheFailureTextOfItsFile) {
  using tint::Access;
  EXPECT_EQ(failureOf([] { throw std::exception(); }, Access::Read), "name.csv" + kRead);
  EXPECT_EQ(failureOf([] { throw std::bad_alloc(); }, Access::Read), "name.csv" + kRead);
  EXPECT_EQ(failureOf([] { throw std::runtime_error("x"); }, Access::Write), "name.csv" + kWrite);
  EXPECT_EQ(failureOf([] { throw 42; }, Access::Write), "name.csv" + kWrite);
  EXPECT_EQ(failureOf([] {}, Access::Read), "(no failure)");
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

TEST(RunTool, PrintsTheFailureTextAsOneLineAndReturnsMinusOne) {
  ::testing::internal::CaptureStderr();
  const int status = tint::runTool("prog", [] {
    tint::guarded("a.bmp", tint::Access::Read, [] { throw std::exception(); });
    throw std::logic_error("later steps must not run");
  });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a.bmp" + kRead + "\n");
}

TEST(RunTool, ReportsFailuresOutsideTheGuardedStepsInOneLine) {
  for (int kind = 0; kind < 2; ++kind) {
    ::testing::internal::CaptureStderr();
    const int status = tint::runTool("prog", [kind] {
      if (kind == 0) throw std::bad_alloc();
      throw std::runtime_error("anything");
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(err.rfind("prog: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

}  // namespace
