// Flushing a file to its device on a thread of its own, while the file is
// still being written (POSIX systems; OutputFile uses it on Linux).
//
// A flush waits until the device holds what was written. On some machines
// that costs in proportion to what it makes durable (a virtual disk whose
// host must write the data out), so a flush left to the end costs as much
// again as the writing. Asked for as the file grows, that work runs while
// the writer produces the rest, and the final flush finds little left.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tint {

class BackgroundFlusher {
 public:
  // Starts the thread for the descriptor fd, which must stay open until
  // stop() has returned. Never throws: without a thread to be had, requests
  // are simply not carried out, and the caller's final flush does it all.
  explicit BackgroundFlusher(int fd) noexcept;
  // Waits for the flush under way, if any, drops the requests not yet
  // started (the file is being abandoned) and ends the thread.
  ~BackgroundFlusher();
  BackgroundFlusher(const BackgroundFlusher&) = delete;
  BackgroundFlusher& operator=(const BackgroundFlusher&) = delete;

  // Asks for one more flush (fdatasync) of everything written so far. Returns
  // at once; requests made while a flush runs are met by one more flush.
  void request();

  // Carries out every request made so far, then ends the thread. False when
  // any flush failed: the system reports a device's error to one flush only,
  // so the caller's own final flush might find nothing wrong.
  bool stop();

 private:
  void run();
  void end();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned long requested_ = 0;  // under mutex_, as are the four below
  unsigned long done_ = 0;
  bool stopping_ = false;
  bool abandoning_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace tint
