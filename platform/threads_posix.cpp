/*
 * Starts a thread with the signals that can be blocked held off, except those a thread brings on
 * itself, and gives the caller its own mask back, whether construction succeeds or throws.
 */
#include <pthread.h>

#include <csignal>

#include "platform/threads.h"

namespace tint {

std::thread startThread(std::function<void()> work) {
  sigset_t blocked;
  sigset_t previous;
  sigfillset(&blocked);
  // Blocking a fault signal the thread's own instruction raises would make the behaviour
  // undefined.
  for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE, SIGXFSZ}) sigdelset(&blocked, own);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);  // a new thread inherits the mask
  try {
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

}  // namespace tint
