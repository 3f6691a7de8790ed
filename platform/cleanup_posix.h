// The temporaries that an ending signal removes, once the program has asked
// for that (removeTemporariesOnEnd(), process.h).
//
// The signal handler may only make async-signal-safe calls, so the
// temporaries live in fixed slots, not in strings: a slot is claimed, its
// folder and name written, and only then marked used; it is marked free
// before anything of it changes again, all with the ending signals blocked
// in the thread that does it.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace tint {

// The longest name a slot holds: 255 bytes, as most file systems allow.
inline constexpr std::size_t kLongestTemporaryName = 255;

// Every signal whose default action ends the process, held back in this
// thread for the object's lifetime; one that arrives meanwhile is delivered
// when it ends.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Remembers the temporary `name` in the folder held by `folder`; the slot,
// or -1 when every slot is taken or the name is longer than
// kLongestTemporaryName. Call with the signals blocked, right after the
// file is made.
int rememberTemporary(int folder, const std::string& name);

// Forgets a slot that rememberTemporary() gave (-1: none).
void forgetTemporary(int slot);

}  // namespace tint
