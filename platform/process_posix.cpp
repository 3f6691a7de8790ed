#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process.h"

namespace tint {

bool holdStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one that is closed, since the lower ones
    // are open by now. The root folder rather than /dev/null: /dev/null,
    // reopened by /dev/stdout, would take the output and report success,
    // and a chroot may have no /dev at all.
    int placeholder = open("/", O_RDONLY | O_DIRECTORY);
    if (placeholder < 0) placeholder = open("/dev/null", O_RDONLY);
    if (placeholder < 0) return false;
    if (placeholder != fd) {  // another thread opened a file meanwhile: no start-up of ours
      close(placeholder);
      return false;
    }
  }
  return true;
}

void ignoreBrokenPipe() noexcept { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace tint
