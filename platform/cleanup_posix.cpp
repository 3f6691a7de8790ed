// Signal clean-up on POSIX systems.
//
// Every signal whose default action ends the process (all that can be
// caught: not SIGKILL, nor SIGSTOP, which only stops it) removes the
// temporaries and then ends the process by that same signal, so a shell
// still sees 128 + its number. A signal the process was started with
// ignored stays ignored (nohup), and one that already has a handler (a
// sanitizer's, say) is left to it.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/cleanup_posix.h"
#include "platform/process.h"

namespace tint {

namespace {

constexpr int kSlots = 8;

enum SlotState : int { kFree = 0, kFilling = 1, kUsed = 2 };

struct TemporarySlot {
  std::atomic<int> state;
  int folder;
  char name[kLongestTemporaryName + 1];
};
TemporarySlot gTemporaries[kSlots];

template <class Each>
void forEachEndingSignal(Each&& each) {
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                      SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS}) {
    each(s);
  }
  // Those only some systems have.
#ifdef SIGSTKFLT
  each(SIGSTKFLT);
#endif
#ifdef SIGIO
  each(SIGIO);  // SIGPOLL too, where they are one
#endif
#ifdef SIGPWR
  each(SIGPWR);
#endif
#ifdef SIGEMT
  each(SIGEMT);
#endif
#ifdef SIGLOST
  each(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
#endif
}

const sigset_t& endingSignals() {
  static const sigset_t set = [] {
    sigset_t all;
    sigemptyset(&all);
    forEachEndingSignal([&](int s) { sigaddset(&all, s); });
    return all;
  }();
  return set;
}

extern "C" void removeTemporariesAndEnd(int signal, siginfo_t* info, void* /*context*/) {
  // A broken pipe or the file-size limit met by a write of this very process
  // (the system sends these as from the process itself): that write then
  // fails with EPIPE or EFBIG and is reported as a failed write, like a full
  // disk. Sent by another process, they end it as any other signal does.
  if ((signal == SIGPIPE || signal == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.state.load() == kUsed) unlinkat(slot.folder, slot.name, 0);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);  // blocked while this handler runs: delivered, by default now, as it returns
}

}  // namespace

void removeTemporariesOnEnd() noexcept {
  static const bool installed = [] {
    forEachEndingSignal([](int s) {
      struct sigaction current {};
      if (sigaction(s, nullptr, &current) != 0) return;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
      struct sigaction cleanup {};
      cleanup.sa_sigaction = removeTemporariesAndEnd;
      cleanup.sa_flags = SA_SIGINFO | SA_RESTART;
      cleanup.sa_mask = endingSignals();
      sigaction(s, &cleanup, nullptr);
    });
    return true;
  }();
  (void)installed;
}

SignalsBlocked::SignalsBlocked() { pthread_sigmask(SIG_BLOCK, &endingSignals(), &old_); }

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int rememberTemporary(int folder, const std::string& name) {
  if (name.size() > kLongestTemporaryName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gTemporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
    gTemporaries[i].folder = folder;
    std::memcpy(gTemporaries[i].name, name.c_str(), name.size() + 1);
    gTemporaries[i].state.store(kUsed);
    return i;
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot < 0) return;
  const SignalsBlocked blocked;
  gTemporaries[slot].state.store(kFree);
}

}  // namespace tint
