#include "platform/input.h"

#include <algorithm>
#include <cstring>

#include "platform/input_system.h"
#include "refusal/refusal.h"

namespace tint {

namespace system_input {
void Closer::operator()(File* file) const noexcept { close(file); }
}  // namespace system_input

namespace {

// Reads shorter than this go through the buffer; longer ones straight into
// the caller's memory.
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

}  // namespace

InputFile::InputFile(const std::string& fileName) : file_(system_input::open(fileName)), buffer_(kBufferBytes) {}

std::size_t InputFile::read(void* buffer, std::size_t count) {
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

std::uint64_t InputFile::length() {
  std::uint64_t bytes = 0;
  if (!system_input::length(*file_, bytes)) throw Refused(Refusal::UnknownLength);
  return bytes;
}

}  // namespace tint
