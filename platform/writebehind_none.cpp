// Where nothing is flushed ahead: the final flush does it all.
#include "platform/writebehind.h"

namespace tint {

struct WriteBehind::Flusher {};

WriteBehind::WriteBehind(int fd) noexcept : fd_(fd) { (void)fd_; }
WriteBehind::~WriteBehind() = default;
void WriteBehind::wrote(std::uint64_t /*total*/) noexcept {}
bool WriteBehind::finish() noexcept { return true; }

}  // namespace tint
