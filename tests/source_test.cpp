// Bytes read (platform/source.h, platform/input.h): a file by name and
// bytes in memory hand out the same bytes for the same reads and moves,
// through the file's buffer and around it; what cannot be opened or moved
// in is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/input.h"
#include "platform/source.h"
#include "support.h"

namespace {

using namespace testing_support;

std::string bytesOf(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Reads of every size, small ones through the buffer and large ones past
// it, and moves back, forward, within what was read and beyond the end.
std::string walk(tint::ByteSource& source) {
  std::string out;
  const auto take = [&](std::size_t count) {
    std::vector<char> buffer(count);
    const std::size_t got = source.read(buffer.data(), count);
    out.append(buffer.data(), got);
    out += '|' + std::to_string(source.position()) + '|';
  };
  take(1);
  take(7);
  take(200000);  // more than the buffer holds
  EXPECT_TRUE(source.seek(3));
  take(10);
  EXPECT_TRUE(source.seek(150000));
  take(5);
  take(70000);
  EXPECT_TRUE(source.seek(source.length() + 10));
  take(4);
  EXPECT_TRUE(source.seek(source.length() - 2));
  take(100);
  return out;
}

TEST(Sources, AFileAndMemoryGiveTheSameBytesForTheSameReadsAndMoves) {
  ScratchDir dir;
  const std::string bytes = bytesOf(300000);
  writeFile(dir.file("f"), bytes);
  tint::InputFile file(dir.file("f"));
  tint::MemorySource memory(bytes);
  EXPECT_EQ(file.length(), bytes.size());
  EXPECT_EQ(memory.length(), bytes.size());
  const std::string fromFile = walk(file);
  EXPECT_EQ(fromFile, walk(memory));
  EXPECT_EQ(fromFile.substr(0, 1), bytes.substr(0, 1));
}

TEST(Sources, ReadExactlyIsFalseAtTheEnd) {
  tint::MemorySource memory("abc");
  char buffer[4];
  EXPECT_TRUE(tint::readExactly(memory, buffer, 2));
  EXPECT_FALSE(tint::readExactly(memory, buffer, 2));
}

TEST(Sources, AStreamBufferReadsTheSourceFromItsPosition) {
  tint::MemorySource memory(bytesOf(10000));
  ASSERT_TRUE(memory.seek(5));
  tint::SourceStreamBuffer buffer(memory);
  std::istream in(&buffer);
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), bytesOf(10000).substr(5));
}

TEST(InputFile, WhatCannotBeOpenedIsRefusedWithItsReason) {
  ScratchDir dir;
  EXPECT_EQ(refusalOf([&] { tint::InputFile f(dir.file("missing")); }), tint::Refusal::CannotOpen);
  EXPECT_EQ(refusalOf([&] { tint::InputFile f(""); }), tint::Refusal::CannotOpen);
  EXPECT_EQ(refusalOf([&] { tint::InputFile f(dir.file("no/such/dir")); }), tint::Refusal::CannotOpen);
  EXPECT_EQ(refusalOf([&] { tint::InputFile f(dir.path().string()); }), tint::Refusal::IsDirectory);
}

#ifndef _WIN32
TEST(InputFile, APipeIsReadInOrderButHasNoLength) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string bytes = bytesOf(100000);
  std::thread writer([&] { writeFile(dir.file("fifo"), bytes); });
  tint::InputFile pipe(dir.file("fifo"));
  std::string got(bytes.size(), '\0');
  EXPECT_EQ(refusalOf([&] { pipe.length(); }), tint::Refusal::UnknownLength);
  EXPECT_TRUE(tint::readExactly(pipe, got.data(), 10));
  EXPECT_TRUE(pipe.seek(0));  // back within what the buffer holds
  EXPECT_FALSE(pipe.seek(90000));
  EXPECT_TRUE(tint::readExactly(pipe, got.data(), got.size()));
  EXPECT_EQ(got, bytes);
  writer.join();
}
#endif

}  // namespace
