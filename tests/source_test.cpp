// Bytes read (platform/source.h, platform/input.h): a file by name and
// bytes in memory hand out the same bytes for the same reads and moves,
// through the file's buffer and around it, and so does a pipe once its
// bytes are kept; what cannot be opened or moved in is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "environment.h"
#include "platform/input.h"
#include "platform/memorylimit.h"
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

// A pipe with a name, fed `bytes` from a thread of its own once a reader
// opens it: a FIFO, or on Windows a named pipe.
class FedPipe {
 public:
#ifdef _WIN32
  FedPipe(const ScratchDir&, std::string bytes) {
    static int made = 0;
    path_ = "\\\\.\\pipe\\tint-source-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
    const HANDLE server = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                           1 << 16, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
    writer_ = std::thread([server, bytes] {
      if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        for (std::size_t done = 0; done < bytes.size();) {
          DWORD written = 0;
          const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 16));
          if (!WriteFile(server, bytes.data() + done, chunk, &written, nullptr)) break;
          done += written;
        }
        FlushFileBuffers(server);
      }
      CloseHandle(server);
    });
  }
#else
  FedPipe(const ScratchDir& dir, std::string bytes) : path_(dir.file("fifo")) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([this, bytes] {
      // Opened for writing as the reader opens it; a reader that stops early
      // makes the write fail, which ends the feeding.
      FILE* out = std::fopen(path_.c_str(), "wb");
      if (out != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
      }
    });
  }
#endif
  ~FedPipe() { writer_.join(); }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::thread writer_;
};

// The files kept in a folder for the process: on Linux those it has open
// there, by /proc/self/fd (a file with no name shows as the folder's
// "#inode" or a removed name); on Windows those in it, which are deleted
// when closed.
std::size_t filesKeptIn(const fs::path& folder) {
  std::size_t found = 0;
#ifdef _WIN32
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++found;
#else
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (target.rfind(folder.string() + "/", 0) == 0) ++found;
  }
#endif
  return found;
}

// A pipe is read in order straight from it; asked for its length, its bytes
// are kept, and from then on it reads and moves as a file: in memory when
// they are few, in a temporary file beyond 16 MiB or beyond the memory
// limit. The temporary's folder holds nothing once the input is closed.
TEST(InputFile, APipeAskedForItsLengthIsKeptAndThenReadAsAFile) {
  const struct {
    const char* name;
    std::size_t bytes;
    std::uint64_t limit;
    bool inFile;
  } cases[] = {{"few bytes, in memory", 300000, tint::kDefaultMemoryLimit, false},
               {"beyond 16 MiB, in a file", (std::size_t{16} << 20) + 300000, tint::kDefaultMemoryLimit, true},
               {"beyond the memory limit, in a file", 300000, 200000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir temporaries;
#ifdef _WIN32
    const ScopedEnvironment tmpdir("TMP", temporaries.path().string());
#else
    const ScopedEnvironment tmpdir("TMPDIR", temporaries.path().string());
#endif
    const ScopedMemoryLimit limit(c.limit);
    const std::string bytes = bytesOf(c.bytes);
    {
      const FedPipe pipe(dir, bytes);
      tint::InputFile file(pipe.path());
      char first[16];
      ASSERT_TRUE(tint::readExactly(file, first, sizeof first));
      EXPECT_TRUE(file.seek(0));  // back within what the buffer holds
      EXPECT_EQ(file.length(), bytes.size());
      EXPECT_EQ(file.position(), 0u);
      EXPECT_EQ(filesKeptIn(temporaries.path()), c.inFile ? 1u : 0u);
      tint::MemorySource memory(bytes);
      EXPECT_EQ(walk(file), walk(memory));
    }
    EXPECT_TRUE(fs::is_empty(temporaries.path()));
  }
}

TEST(InputFile, APipeWhoseFirstBytesHaveGoneByHasNoLength) {
  ScratchDir dir;
  const std::string bytes = bytesOf(300000);
  const FedPipe pipe(dir, bytes);
  tint::InputFile file(pipe.path());
  std::string got(200000, '\0');
  EXPECT_TRUE(tint::readExactly(file, got.data(), got.size()));  // past the buffer, straight from the pipe
  EXPECT_FALSE(file.seek(0));
  EXPECT_EQ(refusalOf([&] { file.length(); }), tint::Refusal::UnknownLength);
  EXPECT_TRUE(tint::readExactly(file, got.data(), 100000));  // and it still reads on, in order
  EXPECT_EQ(got.substr(0, 100000), bytes.substr(200000));
}

}  // namespace
