/*
 * Job numbers tie two queues together: waiting_ holds the jobs not yet started, done_ a flag for
 * each job from the oldest unfinished one on. Helpers, a waiting caller and the destructor all run
 * jobs through doNext, and sleep on the same condition variable when none is waiting.
 */
#include "platform/threads.h"

namespace tint {

namespace {

// The count a PretendCores gives; 0 for none.
std::atomic<std::ptrdiff_t> pretended{0};

}  // namespace

std::ptrdiff_t cores() {
  const std::ptrdiff_t pretend = pretended.load(std::memory_order_relaxed);
  if (pretend > 0) return pretend;
  return std::max<std::ptrdiff_t>(std::thread::hardware_concurrency(), 1);
}

PretendCores::PretendCores(std::ptrdiff_t count) { pretended = std::max<std::ptrdiff_t>(count, 1); }
PretendCores::~PretendCores() { pretended = 0; }

JobQueue::JobQueue(std::ptrdiff_t helpers) {
  // Room is made first: were push_back to fail with a thread just started, destroying that
  // joinable thread would end the program.
  threads_.reserve(static_cast<std::size_t>(std::max<std::ptrdiff_t>(helpers, 0)));
  for (std::ptrdiff_t k = 0; k < helpers; ++k) {
    try {
      threads_.push_back(startThread([this] { serve(); }));
    } catch (const std::system_error&) {
      break;  // the jobs are done by the threads there are, or by the waiting caller
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

JobQueue::~JobQueue() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    // With firstUndone_ 5 and three flags, last is 7; with no flags it is 4 and the loop is
    // skipped.
    const std::int64_t last = firstUndone_ + static_cast<std::int64_t>(done_.size()) - 1;
    while (firstUndone_ <= last) {
      if (!waiting_.empty()) {
        doNext(lock);
      } else {
        changed_.wait(lock);
      }
    }
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::int64_t JobQueue::add(std::function<void()> job) {
  std::int64_t number = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    number = firstWaiting_ + static_cast<std::int64_t>(waiting_.size());
    waiting_.push_back(std::move(job));
    try {
      done_.push_back(false);
    } catch (...) {
      // A job left without its flag would make doNext index past the end of done_.
      waiting_.pop_back();
      throw;
    }
  }
  changed_.notify_one();
  return number;
}

bool JobQueue::isDone(std::int64_t number) const {
  return number < firstUndone_ || done_[static_cast<std::size_t>(number - firstUndone_)];
}

void JobQueue::doNext(std::unique_lock<std::mutex>& lock) {
  std::function<void()> job = std::move(waiting_.front());
  waiting_.pop_front();
  const std::int64_t number = firstWaiting_++;
  lock.unlock();
  job();
  lock.lock();
  // The index is worked out after relocking, since firstUndone_ may have moved while the job ran.
  done_[static_cast<std::size_t>(number - firstUndone_)] = true;
  // Jobs may finish out of order: if 5 ends before 4, both flags stay until 4 ends, then
  // firstUndone_ becomes 6.
  while (!done_.empty() && done_.front()) {
    done_.pop_front();
    ++firstUndone_;
  }
  changed_.notify_all();
}

void JobQueue::waitFor(std::int64_t number) {
  std::unique_lock<std::mutex> lock(lock_);
  while (!isDone(number)) {
    if (!waiting_.empty()) {
      doNext(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

void JobQueue::serve() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    if (!waiting_.empty()) {
      doNext(lock);
    } else if (stopping_) {
      return;
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace tint
