/*
 * The memory source copies out of its string; the stream buffer refills its block from whatever
 * source it was given, so that source's position runs ahead of what the parser has taken.
 */
#include "platform/source.h"

#include <algorithm>
#include <cstring>

namespace tint {

bool readExactly(ByteSource& source, void* buffer, std::size_t count) { return source.read(buffer, count) == count; }

std::size_t MemorySource::read(void* buffer, std::size_t count) {
  // seek accepts any offset, so this test also keeps the subtraction below from wrapping.
  if (position_ >= bytes_.size()) return 0;
  const auto at = static_cast<std::size_t>(position_);
  const std::size_t n = std::min(count, bytes_.size() - at);
  std::memcpy(buffer, bytes_.data() + at, n);
  position_ += n;
  return n;
}

bool MemorySource::seek(std::uint64_t offset) {
  position_ = offset;
  return true;
}

SourceStreamBuffer::int_type SourceStreamBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = source_.read(buffer_, sizeof buffer_);
  if (got == 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + got);
  return traits_type::to_int_type(*gptr());
}

}  // namespace tint
