#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/threads.h"
#include "platform/writebehind.h"

namespace tint {

namespace {

// The first flush comes once the file is this large, so that outputs of a
// few kilobytes (a parameter file) are flushed once, at the end, as before.
constexpr std::uint64_t kFirstFlush = std::uint64_t{256} << 10;
// Then one every this many bytes.
constexpr std::uint64_t kEvery = std::uint64_t{2} << 20;

}  // namespace

// A thread that flushes the file when asked. Requests made while a flush runs
// are met by one more flush.
struct WriteBehind::Flusher {
  explicit Flusher(int descriptor) : fd(descriptor) {
    // Started like the other work threads, so that it takes no signal meant
    // for the main thread (OutputFile's handlers rely on what it blocks).
    thread = startThread([this] { run(); });
  }
  ~Flusher() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      abandoning = true;
    }
    end();
  }

  void request() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++requested;
    }
    wake.notify_one();
  }

  bool stop() {
    end();
    const std::lock_guard<std::mutex> lock(mutex);
    return !failed;
  }

  void end() {
    if (!thread.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || requested != done; });
      if (requested == done || abandoning) return;  // stopping, with nothing left to do
      done = requested;
      lock.unlock();
      // fdatasync, not fsync: the file's size and blocks are flushed with
      // it; only its times are left for the final fsync.
      const bool ok = fdatasync(fd) == 0;
      lock.lock();
      if (!ok) failed = true;
    }
  }

  int fd;
  std::mutex mutex;
  std::condition_variable wake;
  unsigned long requested = 0;  // under mutex, as are the four below
  unsigned long done = 0;
  bool stopping = false;
  bool abandoning = false;
  bool failed = false;
  std::thread thread;
};

WriteBehind::WriteBehind(int fd) noexcept : fd_(fd) {}

WriteBehind::~WriteBehind() = default;  // the flusher, if any, is abandoned first

void WriteBehind::wrote(std::uint64_t total) noexcept {
  const std::uint64_t due = scheduled_ == 0 ? kFirstFlush : scheduled_ + kEvery;
  if (total < due) return;
  // Start the device's writes of what is new (without waiting for them), and
  // have the thread wait for them and flush.
  sync_file_range(fd_, static_cast<off64_t>(scheduled_), static_cast<off64_t>(total - scheduled_),
                  SYNC_FILE_RANGE_WRITE);
  scheduled_ = total;
  if (!flusher_) {
    try {
      flusher_ = std::make_unique<Flusher>(fd_);
    } catch (const std::system_error&) {
      return;  // no thread to be had: the final flush does it all
    } catch (const std::bad_alloc&) {
      return;  // nor the memory
    }
  }
  flusher_->request();
}

bool WriteBehind::finish() noexcept { return !flusher_ || flusher_->stop(); }

}  // namespace tint
