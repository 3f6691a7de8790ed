// Where bytes are written: an output file (output.h) or memory. The image
// writers write into a ByteSink, so that a file, a test and a fuzzer take
// their bytes the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tint {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Appends bytes. Throws Refused(WriteFailed) when they cannot be written.
  virtual void write(const void* bytes, std::size_t count) = 0;
  // True when bytes can be placed at any offset (writeAt); false for a sink
  // that takes them in order only, as a pipe does.
  virtual bool seekable() const = 0;
  // Writes count bytes at `offset` from the start, over what is there or
  // beyond its end (a gap in between reads as zeros). The appending write()
  // goes on where it was. Only where seekable(); throws Refused(WriteFailed)
  // on failure.
  virtual void writeAt(std::uint64_t offset, const void* bytes, std::size_t count) = 0;

 protected:
  ByteSink() = default;
};

// Bytes kept in memory: for tests and fuzzing. One made not seekable
// refuses writeAt as a pipe would, so the writers' way without offsets can
// be tried too.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(bool seekable = true) : seekable_(seekable) {}

  void write(const void* bytes, std::size_t count) override;
  bool seekable() const override { return seekable_; }
  void writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override;

  const std::string& bytes() const { return bytes_; }

 private:
  bool seekable_;
  std::string bytes_;
  std::size_t appended_ = 0;  // where the appending write goes on
};

}  // namespace tint
