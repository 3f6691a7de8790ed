// File names as people read them (names.h).
#include "platform/names.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(FileNameInUtf8, IsTheNameAsTheSystemReadsItWrittenInUtf8) {
  EXPECT_EQ(tint::fileNameInUtf8("out.bmp"), "out.bmp");
  EXPECT_EQ(tint::fileNameInUtf8(""), "");
#ifdef _WIN32
  // Bytes in the ANSI code page, as the file functions read them.
  switch (GetACP()) {
    case 932:
      EXPECT_EQ(tint::fileNameInUtf8("\x93\xFC\x97\xCD.bmp"), "\xE5\x85\xA5\xE5\x8A\x9B.bmp");  // 入力.bmp
      break;
    case 1252:
      EXPECT_EQ(tint::fileNameInUtf8("\xE9t\xE9.bmp"), "\xC3\xA9t\xC3\xA9.bmp");  // été.bmp
      break;
    default:
      GTEST_SKIP() << "no sample name for ANSI code page " << GetACP();
  }
#else
  // Names are bytes: given as they are, UTF-8 or not.
  EXPECT_EQ(tint::fileNameInUtf8("\xE5\x85\xA5\xE5\x8A\x9B.bmp"), "\xE5\x85\xA5\xE5\x8A\x9B.bmp");
  EXPECT_EQ(tint::fileNameInUtf8("\xFF.bmp"), "\xFF.bmp");
#endif
}

}  // namespace
