// A pseudo-terminal to hand a child process as its standard error (POSIX),
// in raw mode, so that what the child writes arrives as written.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
    const char* name = ptsname(master_);
    if (name == nullptr) throw std::runtime_error("no pseudo-terminal");
    // Held open here too, so that the terminal outlives the child and what
    // it wrote can still be read.
    slave_ = open(name, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) throw std::runtime_error("no pseudo-terminal");
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal's own end, to give a child as a descriptor.
  int terminal() const { return slave_; }

  // Everything written to the terminal so far (once the writer is done).
  std::string written() {
    std::string text;
    char chunk[4096];
    for (;;) {
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return text;  // EAGAIN: nothing more
      }
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace testing_support
