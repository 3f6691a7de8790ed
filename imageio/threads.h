// Work shared out over the machine's cores. Both forms fall back to doing
// the work on the calling thread when no thread can be started, so they never
// fail for want of one; the work itself must not throw.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tint {

// Runs work() on another thread while the caller carries on; join(), or the
// destructor should the caller meet an exception first, waits for it.
class BackgroundTask {
 public:
  template <class Work>
  explicit BackgroundTask(Work&& work) {
    try {
      thread_ = std::thread(work);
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

// The machine's cores, at least one (the count is 0 where it is unknown).
inline Eigen::Index cores() { return std::max<Eigen::Index>(std::thread::hardware_concurrency(), 1); }

// Calls work(first, last) for contiguous pieces that together cover
// [0, count) exactly once: as many pieces as there are whole minimumPiece
// runs in count, at least one and at most mostPieces, their lengths differing
// by at most one. The calling thread takes the first piece, another thread
// each of the others. Returns when every piece is done.
template <class Work>
void inPieces(Eigen::Index count, Eigen::Index minimumPiece, Eigen::Index mostPieces, const Work& work) {
  const Eigen::Index pieces = std::clamp<Eigen::Index>(count / minimumPiece, 1, std::max<Eigen::Index>(mostPieces, 1));
  const auto bound = [&](Eigen::Index k) { return count / pieces * k + std::min(k, count % pieces); };

  std::vector<std::optional<BackgroundTask>> helpers(static_cast<std::size_t>(pieces - 1));
  for (Eigen::Index k = 1; k < pieces; ++k) {
    helpers[static_cast<std::size_t>(k - 1)].emplace(
        [&work, first = bound(k), last = bound(k + 1)] { work(first, last); });
  }
  work(bound(0), bound(1));
  // The helpers join as they go out of scope.
}

}  // namespace tint
