// Bytes to be read: a file opened by name (input.h) or bytes in memory. The
// image readers read through a ByteSource, so that a file, a test's bytes
// and a fuzzer's input go the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

namespace tint {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Reads up to `count` bytes from the position on and moves past them;
  // returns how many were read, fewer than asked only at the end. A read
  // that fails ends the source as its end does (the readers then find the
  // file cut short).
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Moves the position to `offset` bytes from the start; past the end reads
  // give nothing. False when the source cannot be moved in (a pipe); the
  // position is then unchanged.
  virtual bool seek(std::uint64_t offset) = 0;
  virtual std::uint64_t position() const = 0;
  // How many bytes the source holds. Throws Refused(UnknownLength) when that
  // cannot be learned (a pipe).
  virtual std::uint64_t length() = 0;

 protected:
  ByteSource() = default;
};

// Reads exactly `count` bytes; false when the source ended first.
bool readExactly(ByteSource& source, void* buffer, std::size_t count);

// Bytes held in memory: a test's file, a fuzzer's input.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t read(void* buffer, std::size_t count) override;
  bool seek(std::uint64_t offset) override;
  std::uint64_t position() const override { return position_; }
  std::uint64_t length() override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::uint64_t position_ = 0;
};

// A source read through a std::streambuf, for a parser written on streams
// (the parameter file's). It reads the source from its position on.
class SourceStreamBuffer final : public std::streambuf {
 public:
  explicit SourceStreamBuffer(ByteSource& source) : source_(source) {}

 protected:
  int_type underflow() override;

 private:
  ByteSource& source_;
  char buffer_[4096];
};

}  // namespace tint
