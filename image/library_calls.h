// Calls between the image layer and the C libraries of the formats: libpng
// and libjpeg report an error by a long jump out of the call in progress,
// and none of them may have an exception pass through its frames. These
// are the two ways across, for every format, and the way a library's own
// message becomes a refusal's sentence.
#pragma once

#include <csetjmp>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace tint {

// Runs a call into a library that jumps to `jump` on an error; false when
// it did. Nothing between here and the library may have a destructor to
// skip: the calls are plain C calls and lambdas over references.
template <class Call>
bool survived(std::jmp_buf& jump, Call&& call) {
  if (setjmp(jump)) return false;
  call();
  return true;
}

// What a library's callback into our code (a sink's write) threw, kept
// while the library is told to fail and is left the usual way; thrown
// again once its call has returned, so the caller sees the sink's own
// refusal rather than the library's failure.
class HeldFailure {
 public:
  // Runs the call; false when it threw, the exception kept.
  template <class Call>
  bool run(Call&& call) noexcept {
    try {
      call();
      return true;
    } catch (...) {
      held_ = std::current_exception();
      return false;
    }
  }
  // Throws what was kept, if anything.
  void rethrow() {
    if (held_) std::rethrow_exception(std::exchange(held_, nullptr));
  }

 private:
  std::exception_ptr held_;
};

// A library's message as a refusal's sentence: "PNG: IDAT: CRC error",
// "JPEG: premature end of data segment" (a first capital lowered unless
// it begins a name, no final full stop); empty for an empty message, so the
// refusal keeps its fixed text.
std::string libraryMessage(std::string_view format, std::string_view message);

}  // namespace tint
