#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace tint {

bool standardErrorIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

// A terminal takes the bytes; its locale is the user's to set.
void writeTextLine(std::initializer_list<std::string_view> parts) noexcept {
  for (const std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tint
