// Work shared out over the machine's cores. Every form falls back to doing
// the work on the calling thread when no thread can be started, so none fails
// for want of one.
//
// The threads started here take no signal sent to the process (on POSIX
// systems they block all but those their own faults and writes raise): an
// interrupting signal always reaches the main thread, whose handlers may
// rely on what it has blocked.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tint {

// Starts work() on a new thread, with the signal mask described above
// (threads_posix.cpp; threads_windows.cpp has none to set). Throws as
// std::thread does when no thread can be started.
std::thread startThread(std::function<void()> work);

// Runs work() on another thread while the caller carries on; join(), or the
// destructor should the caller meet an exception first, waits for it. The
// work must not throw.
class BackgroundTask {
 public:
  template <class Work>
  explicit BackgroundTask(Work&& work) {
    try {
      thread_ = startThread(work);
    } catch (const std::system_error&) {
      work();  // no thread to be had
    } catch (const std::bad_alloc&) {
      work();  // nor the memory to start one
    }
  }
  ~BackgroundTask() { join(); }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The machine's cores, at least one (the count is 0 where it is unknown);
// or the count a PretendCores in force gives.
std::ptrdiff_t cores();

// Makes cores() answer `count` (at least one) while it lives, in every
// thread: for tests, which show with it that a result is the same whatever
// the number of threads the work is shared out over. Not nested, and made
// while no other thread asks.
class PretendCores {
 public:
  explicit PretendCores(std::ptrdiff_t count);
  ~PretendCores();
  PretendCores(const PretendCores&) = delete;
  PretendCores& operator=(const PretendCores&) = delete;
};

// Calls work(k) for every k in [0, count): k = 0 on the calling thread, each
// other on a thread of its own. Returns when every call is done. The work
// must not throw.
template <class Work>
void onThreads(std::ptrdiff_t count, const Work& work) {
  std::vector<std::optional<BackgroundTask>> helpers(static_cast<std::size_t>(std::max<std::ptrdiff_t>(count - 1, 0)));
  for (std::ptrdiff_t k = 1; k < count; ++k) helpers[static_cast<std::size_t>(k - 1)].emplace([&work, k] { work(k); });
  if (count > 0) work(std::ptrdiff_t{0});
  // The helpers join as they go out of scope.
}

// Where piece k starts when [0, count) is cut into `pieces` contiguous
// pieces whose lengths differ by at most one, the longer ones first; piece
// k ends where piece k + 1 starts, and pieceStart(count, pieces, pieces) is
// count.
inline std::ptrdiff_t pieceStart(std::ptrdiff_t count, std::ptrdiff_t pieces, std::ptrdiff_t k) {
  return count / pieces * k + std::min(k, count % pieces);
}

// Calls work(first, last) for contiguous pieces that together cover
// [0, count) exactly once: as many pieces as there are whole minimumPiece
// runs in count, at least one and at most mostPieces, their lengths differing
// by at most one. The calling thread takes the first piece, another thread
// each of the others. Returns when every piece is done. The work must not
// throw.
template <class Work>
void inPieces(std::ptrdiff_t count, std::ptrdiff_t minimumPiece, std::ptrdiff_t mostPieces, const Work& work) {
  const std::ptrdiff_t pieces =
      std::clamp<std::ptrdiff_t>(count / minimumPiece, 1, std::max<std::ptrdiff_t>(mostPieces, 1));
  onThreads(pieces, [&](std::ptrdiff_t k) { work(pieceStart(count, pieces, k), pieceStart(count, pieces, k + 1)); });
}

// [0, count) cut into runs of `length` items (the last run shorter where
// length does not divide count), shared out over threads that each take
// the next run as soon as they are done with one: on a machine shared with
// other work, a core held up holds up no other. As many threads as there
// are runs, at least one and at most mostThreads; thread 0 is the calling
// thread. How many there are is known before they start, so that a caller
// can make everything a thread needs first and nothing on another thread
// can fail.
class SharedRuns {
 public:
  SharedRuns(std::ptrdiff_t count, std::ptrdiff_t length, std::ptrdiff_t mostThreads)
      : count_(std::max<std::ptrdiff_t>(count, 0)),
        length_(std::max<std::ptrdiff_t>(length, 1)),
        runs_((count_ + length_ - 1) / length_),
        threads_(std::clamp<std::ptrdiff_t>(runs_, 1, std::max<std::ptrdiff_t>(mostThreads, 1))) {}

  std::ptrdiff_t runs() const { return runs_; }
  std::ptrdiff_t threads() const { return threads_; }
  // Where a run starts, and where it ends.
  std::ptrdiff_t first(std::ptrdiff_t run) const { return run * length_; }
  std::ptrdiff_t last(std::ptrdiff_t run) const { return std::min(count_, (run + 1) * length_); }

  // Calls work(thread, run) once for every run, thread in [0, threads()).
  // Returns when every call is done. The work must not throw.
  template <class Work>
  void share(const Work& work) const {
    std::atomic<std::ptrdiff_t> next{0};
    onThreads(threads_, [&](std::ptrdiff_t thread) {
      for (std::ptrdiff_t run = next++; run < runs_; run = next++) work(thread, run);
    });
  }

 private:
  std::ptrdiff_t count_;
  std::ptrdiff_t length_;
  std::ptrdiff_t runs_;
  std::ptrdiff_t threads_;
};

// Jobs handed in one after another by one thread, done by helper threads
// as they free up, each waited for by its number: for work that arrives
// over time, such as pieces of a file compressed while the next rows are
// still coming, and whose results are taken back in order. A caller that
// waits does jobs not yet started itself meanwhile, so no core idles
// while it waits, and every job gets done when no helper can be started.
class JobQueue {
 public:
  // Starts up to `helpers` threads; fewer (none) where no more can be had.
  explicit JobQueue(std::ptrdiff_t helpers);
  // Waits for every job handed in, then ends the helpers.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Hands in a job; its number is the count of jobs handed in before it.
  // The job must not throw. Throws std::bad_alloc.
  std::int64_t add(std::function<void()> job);
  // Returns once job `number` is done, doing jobs not yet started meanwhile.
  void waitFor(std::int64_t number);
  // The helper threads running.
  std::ptrdiff_t helpers() const { return static_cast<std::ptrdiff_t>(threads_.size()); }

 private:
  bool isDone(std::int64_t number) const;  // under lock_
  // Takes the oldest job not yet started and does it; lock_ is held on
  // entry and on return, not while the job runs.
  void doNext(std::unique_lock<std::mutex>& lock);
  void serve();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;  // jobs firstWaiting_, firstWaiting_ + 1, ...
  std::int64_t firstWaiting_ = 0;
  std::deque<bool> done_;         // whether jobs firstUndone_, firstUndone_ + 1, ... are done
  std::int64_t firstUndone_ = 0;  // every job before it is done
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A job queue with a fixed set of workspaces ("slots") used in turn round a
// ring: a slot is handed in with the job that works in it, and given out
// again only once that job is done and the slot's result has been taken
// (`done`), so results are taken in the order the jobs were handed in and
// at most as many jobs as slots are in flight; no slot is given out twice
// in a row while there are two or more. For a file's pieces compressed on
// every core and written in order.
template <class Slot>
class JobRing {
 public:
  // Starts up to `helpers` threads, as JobQueue does; add the slots next.
  explicit JobRing(std::ptrdiff_t helpers) : queue_(helpers) {}
  // Every job in flight ends before the slots go (the queue is the last
  // member, so it is destroyed first).
  ~JobRing() = default;
  JobRing(const JobRing&) = delete;
  JobRing& operator=(const JobRing&) = delete;

  std::ptrdiff_t helpers() const { return queue_.helpers(); }
  // Adds a slot; all of them before the first next().
  void addSlot(std::unique_ptr<Slot> slot) {
    slots_.push_back(std::move(slot));
    jobs_.push_back(-1);
  }

  // The next slot in turn. Where its last job is still in flight, waits for
  // it (doing jobs not yet started meanwhile) and calls done(slot), which
  // may throw, before giving it out.
  template <class Done>
  Slot& next(const Done& done) {
    takeBack(next_, done);
    return *slots_[next_];
  }
  // Hands in the slot next() gave last, with the job that works in it; the
  // job must not throw. Throws std::bad_alloc.
  void handIn(std::function<void()> job) {
    jobs_[next_] = queue_.add(std::move(job));
    next_ = (next_ + 1) % slots_.size();
  }
  // Waits for every job in flight, oldest first, calling done(slot) for each.
  template <class Done>
  void finish(const Done& done) {
    for (std::size_t k = 0; k < slots_.size(); ++k) takeBack((next_ + k) % slots_.size(), done);
  }

 private:
  template <class Done>
  void takeBack(std::size_t k, const Done& done) {
    if (jobs_[k] < 0) return;
    queue_.waitFor(jobs_[k]);
    jobs_[k] = -1;
    done(*slots_[k]);
  }

  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::int64_t> jobs_;  // each slot's job in flight, or -1
  std::size_t next_ = 0;            // the slot given out next
  JobQueue queue_;                  // last: its helpers end before the slots go
};

// Streams a file through blocks, in order, on one thread per buffer in
// `blocks`. A thread takes a whole block at a time:
//   n = read(buffer)      the next block, in turn; 0 when there is no more
//   process(buffer, n)    on its own, alongside the other threads
//   write(buffer, n)      in turn, once every earlier block is written
// so the blocks are read and written in the order one thread would take
// them, while the processing of one block overlaps the reading and writing
// of others. read and write may throw; process must not (the program ends
// if it does).
//
// Failures come out as one thread would meet them. In that order the steps
// are read 0, write 0, read 1, write 1, ...: the exception of the earliest
// failed step is rethrown once every thread has stopped. Every step before
// it is taken; after it no block is written, and no read is started once
// the failure is known (a read may run ahead of an earlier write, but its
// failure only counts if that write succeeds).
template <class Read, class Process, class Write>
void inTurns(const std::vector<std::uint8_t*>& blocks, const Read& read, const Process& process, const Write& write) {
  struct Turns {
    std::mutex reading;
    std::int64_t blocksRead = 0;  // under reading
    std::mutex writing;
    std::condition_variable written;
    std::int64_t blocksWritten = 0;  // under writing
    std::mutex failing;
    std::int64_t failedStep = std::numeric_limits<std::int64_t>::max();  // under failing
    std::exception_ptr failure;

    // True when this step or an earlier one has failed: it is not taken.
    bool stopped(std::int64_t step) {
      const std::lock_guard<std::mutex> lock(failing);
      return failedStep <= step;
    }
    void fail(std::int64_t step) {
      const std::lock_guard<std::mutex> lock(failing);
      if (step < failedStep) {
        failedStep = step;
        failure = std::current_exception();
      }
    }
  } turns;

  // Were process to throw, the threads waiting for its block's write turn
  // would wait for ever: better to end at once.
  const auto processWithoutThrowing = [&](std::uint8_t* buffer, std::int64_t count) noexcept {
    process(buffer, count);
  };
  const auto work = [&](std::uint8_t* buffer) {
    for (;;) {
      std::int64_t index = 0;
      std::int64_t count = 0;
      {
        const std::lock_guard<std::mutex> lock(turns.reading);
        index = turns.blocksRead;
        if (turns.stopped(2 * index)) return;
        try {
          count = read(buffer);
        } catch (...) {
          turns.fail(2 * index);
          return;
        }
        if (count == 0) return;
        ++turns.blocksRead;
      }
      processWithoutThrowing(buffer, count);
      std::unique_lock<std::mutex> lock(turns.writing);
      turns.written.wait(lock, [&] { return turns.blocksWritten == index; });
      if (!turns.stopped(2 * index + 1)) {
        try {
          write(buffer, count);
        } catch (...) {
          turns.fail(2 * index + 1);
        }
      }
      ++turns.blocksWritten;
      lock.unlock();
      turns.written.notify_all();
    }
  };

  onThreads(static_cast<std::ptrdiff_t>(blocks.size()),
            [&](std::ptrdiff_t k) { work(blocks[static_cast<std::size_t>(k)]); });
  if (turns.failure) std::rethrow_exception(turns.failure);
}

}  // namespace tint
