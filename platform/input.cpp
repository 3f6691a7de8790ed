#include "platform/input.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/input_system.h"
#include "platform/memorylimit.h"
#include "platform/output_system.h"
#include "refusal/refusal.h"

namespace tint {

namespace system_input {
void Closer::operator()(File* file) const noexcept { close(file); }
}  // namespace system_input

namespace {

// Reads shorter than this go through the buffer; longer ones straight into
// the caller's memory.
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

// A pipe's bytes are kept in memory up to this many (and up to the memory
// limit), in a temporary file beyond.
constexpr std::uint64_t kMostHeld = std::uint64_t{16} << 20;

[[noreturn]] void refuseKeeping() {
  // The system's cause, in words, from the refusal of a failed write.
  const Refused cause = refusal(Refusal::WriteFailed);
  throw Refused(Refusal::UnknownLength,
                std::string("it is a pipe, and keeping its bytes in a temporary file failed (") + cause.what() + ")");
}

}  // namespace

InputFile::InputFile(const std::string& fileName) : file_(system_input::open(fileName)), buffer_(kBufferBytes) {}

std::size_t InputFile::read(void* buffer, std::size_t count) {
  if (held_) return held_->read(buffer, count);
  auto* out = static_cast<unsigned char*>(buffer);
  const std::size_t held = std::min(count, end_ - next_);
  if (held > 0) std::memcpy(out, buffer_.data() + next_, held);
  next_ += held;
  std::size_t done = held;
  if (done == count) return done;
  // The buffer is empty now.
  if (count - done >= buffer_.size()) {
    const std::size_t got = system_input::read(*file_, out + done, count - done);
    filePosition_ += got;
    next_ = end_ = 0;  // the buffer holds nothing before the file's position now
    return done + got;
  }
  next_ = 0;
  end_ = system_input::read(*file_, buffer_.data(), buffer_.size());
  filePosition_ += end_;
  const std::size_t more = std::min(count - done, end_);
  std::memcpy(out + done, buffer_.data(), more);
  next_ = more;
  return done + more;
}

bool InputFile::seek(std::uint64_t offset) {
  if (held_) return held_->seek(offset);
  // Within what the buffer holds, nothing is read again.
  const std::uint64_t bufferStart = filePosition_ - end_;
  if (offset >= bufferStart && offset <= filePosition_) {
    next_ = static_cast<std::size_t>(offset - bufferStart);
    return true;
  }
  if (!system_input::seek(*file_, offset)) return false;
  filePosition_ = offset;
  next_ = end_ = 0;
  return true;
}

std::uint64_t InputFile::position() const { return held_ ? held_->position() : filePosition_ - (end_ - next_); }

std::uint64_t InputFile::length() {
  if (held_) return held_->length();
  std::uint64_t bytes = 0;
  if (system_input::length(*file_, bytes)) return bytes;
  if (!spool()) throw Refused(Refusal::UnknownLength);
  return length();
}

bool InputFile::spool() {
  if (filePosition_ != end_) return false;  // bytes before the buffer's have gone by
  const std::uint64_t at = position();
  std::string bytes(reinterpret_cast<const char*>(buffer_.data()), end_);
  std::vector<unsigned char> chunk(kBufferBytes);
  const std::uint64_t mostHeld = std::min(kMostHeld, memoryLimit());
  while (bytes.size() <= mostHeld) {
    const std::size_t got = system_input::read(*file_, chunk.data(), chunk.size());
    if (got == 0) {  // the pipe's end: every byte is here
      held_ = std::make_unique<MemorySource>(std::move(bytes));
      held_->seek(at);
      buffer_ = std::vector<unsigned char>();
      next_ = end_ = 0;
      return true;
    }
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  // Too many to hold: into a temporary file, then the rest of the pipe.
  std::unique_ptr<system_input::File, system_input::Closer> kept(system_input::temporary());
  if (!system_input::write(*kept, bytes.data(), bytes.size())) refuseKeeping();
  std::uint64_t total = bytes.size();
  bytes = std::string();
  while (const std::size_t got = system_input::read(*file_, chunk.data(), chunk.size())) {
    if (!system_input::write(*kept, chunk.data(), got)) refuseKeeping();
    total += got;
  }
  pipe_ = std::exchange(file_, std::move(kept));  // open as long as the input is, as when held in memory
  filePosition_ = total;
  next_ = end_ = 0;
  if (!system_input::seek(*file_, at)) refuseKeeping();
  filePosition_ = at;
  return true;
}

}  // namespace tint
