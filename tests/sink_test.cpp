// Bytes written (platform/sink.h): a sink in memory takes appends and
// writes at offsets as an output file does, and one made to act as a pipe
// refuses offsets.
#include <gtest/gtest.h>

#include <string>

#include "platform/output.h"
#include "platform/sink.h"
#include "support.h"

namespace {

using namespace testing_support;

void writeSome(tint::ByteSink& sink) {
  sink.write("abc", 3);
  sink.writeAt(10, "XY", 2);
  sink.write("de", 2);
  sink.writeAt(1, "Q", 1);
  sink.writeAt(11, "Zzz", 3);
}

TEST(MemorySink, TakesBytesAsAnOutputFileDoes) {
  ScratchDir dir;
  {
    tint::OutputFile file(dir.file("out"));
    writeSome(file);
    file.commit();
  }
  tint::MemorySink memory;
  writeSome(memory);
  EXPECT_EQ(memory.bytes(), readFile(dir.file("out")));
  EXPECT_EQ(memory.bytes(), std::string("aQcde\0\0\0\0\0XZzz", 14));
}

TEST(MemorySink, OneActingAsAPipeRefusesOffsets) {
  tint::MemorySink pipe(false);
  EXPECT_FALSE(pipe.seekable());
  pipe.write("ab", 2);
  EXPECT_EQ(refusalOf([&] { pipe.writeAt(0, "x", 1); }), tint::Refusal::WriteFailed);
  EXPECT_EQ(pipe.bytes(), "ab");
}

}  // namespace
