// OutputFile's writes at offsets: what the BMP writer of top-down rows and
// the TIFF writer use.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/output.h"
#include "support.h"

namespace {

using namespace testing_support;

TEST(OutputFileWriteAt, PlacesBytesAtOffsetsLeavesGapsZeroAndAppendingGoesOn) {
  ScratchDir dir;
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    if (existing) writeFile(dir.file("out"), std::string(100, 'z'));
    tint::OutputFile out(dir.file("out"));
    ASSERT_TRUE(out.seekable());
    out.write("abc", 3);
    out.writeAt(10, "XY", 2);
    out.write("de", 2);
    out.writeAt(1, "Q", 1);
    out.commit();
    EXPECT_EQ(readFile(dir.file("out")), std::string("aQcde\0\0\0\0\0XY", 12));
  }
  // Written directly into a file of two names, which is not truncated before the first write.
  fs::create_hard_link(dir.path() / "out", dir.path() / "other");
  tint::OutputFile direct(dir.file("out"));
  ASSERT_TRUE(direct.seekable());
  direct.writeAt(2, "x", 1);
  direct.commit();
  EXPECT_EQ(readFile(dir.file("other")), std::string("\0\0x", 3));
}

#ifndef _WIN32
TEST(OutputFileWriteAt, APipeIsNotSeekable) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = readFile(dir.file("fifo")); });
  {
    tint::OutputFile out(dir.file("fifo"));
    EXPECT_FALSE(out.seekable());
    out.write("ab", 2);
    out.commit();
  }
  reader.join();
  EXPECT_EQ(got, "ab");
}
#else
TEST(OutputFileWriteAt, APipeIsNotSeekable) {
  GTEST_SKIP() << "a pipe with a name in a folder is made by mkfifo, which Windows lacks";
}
#endif

}  // namespace
