#include "imageio/flusher.h"

#include <unistd.h>

#include <new>
#include <system_error>

#include "imageio/threads.h"

namespace tint {

BackgroundFlusher::BackgroundFlusher(int fd) noexcept : fd_(fd) {
  try {
    // Started like the other work threads, so that it takes no signal meant
    // for the main thread (OutputFile's handlers rely on what it blocks).
    thread_ = startThread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had.
  } catch (const std::bad_alloc&) {
    // Nor the memory to start one.
  }
}

BackgroundFlusher::~BackgroundFlusher() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    abandoning_ = true;
  }
  end();
}

void BackgroundFlusher::request() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++requested_;
  }
  wake_.notify_one();
}

bool BackgroundFlusher::stop() {
  end();
  const std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

void BackgroundFlusher::end() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundFlusher::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || requested_ != done_; });
    if (requested_ == done_ || abandoning_) return;  // stopping, with nothing left to do
    done_ = requested_;
    lock.unlock();
    // fdatasync, not fsync: the file's size and blocks are flushed with it;
    // only times would wait for the final fsync.
    const bool ok = fdatasync(fd_) == 0;
    lock.lock();
    if (!ok) failed_ = true;
  }
}

}  // namespace tint
