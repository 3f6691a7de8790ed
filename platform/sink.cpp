/*
 * Both writes go through one helper that grows the string as needed; only the appending write
 * moves appended_.
 */
#include "platform/sink.h"

#include <cstring>

#include "refusal/refusal.h"

namespace tint {

namespace {

void place(std::string& bytes, std::size_t offset, const void* data, std::size_t count) {
  if (bytes.size() < offset + count) bytes.resize(offset + count, '\0');
  if (count > 0) std::memcpy(&bytes[offset], data, count);
}

}  // namespace

// The place is appended_, not the string's size, so appends overwrite bytes writeAt put further
// on.
void MemorySink::write(const void* bytes, std::size_t count) {
  place(bytes_, appended_, bytes, count);
  appended_ += count;
}

void MemorySink::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  if (!seekable_) throw Refused(Refusal::WriteFailed);
  place(bytes_, static_cast<std::size_t>(offset), bytes, count);
}

}  // namespace tint
