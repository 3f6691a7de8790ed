#include "imageio/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

using Piece = std::pair<Eigen::Index, Eigen::Index>;

std::vector<Piece> piecesOf(Eigen::Index count, Eigen::Index minimumPiece, Eigen::Index mostPieces) {
  std::mutex lock;
  std::vector<Piece> pieces;
  tint::inPieces(count, minimumPiece, mostPieces, [&](Eigen::Index first, Eigen::Index last) {
    const std::lock_guard<std::mutex> hold(lock);
    pieces.emplace_back(first, last);
  });
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

TEST(InPieces, CoversTheRangeOnceInNearlyEqualPieces) {
  struct Case {
    Eigen::Index count, minimumPiece, mostPieces, pieces;
  };
  const Case cases[] = {
      {0, 10, 4, 1},                                       // nothing to do: one empty piece
      {9, 10, 4, 1},                                       // shorter than one piece
      {19, 10, 4, 1},   {20, 10, 4, 2},   {43, 10, 4, 4},  // 11, 11, 11, 10
      {1000, 10, 4, 4},                                    // capped by mostPieces
      {1000, 10, 1, 1}, {1000, 10, 0, 1},                  // a nonsense cap still does the work
      {7, 1, 8, 7},
  };
  for (const Case& c : cases) {
    const std::vector<Piece> got = piecesOf(c.count, c.minimumPiece, c.mostPieces);
    ASSERT_EQ(static_cast<Eigen::Index>(got.size()), c.pieces) << "count " << c.count;
    Eigen::Index next = 0, shortest = c.count, longest = 0;
    for (const auto& [first, last] : got) {
      EXPECT_EQ(first, next) << "count " << c.count;
      EXPECT_LE(first, last);
      shortest = std::min(shortest, last - first);
      longest = std::max(longest, last - first);
      next = last;
    }
    EXPECT_EQ(next, c.count);
    EXPECT_LE(longest - shortest, 1) << "count " << c.count;
  }
}

TEST(InPieces, ThePiecesRunAtOnceOnSeparateThreads) {
  // Each of four pieces waits until all four have started: this finishes
  // only if they run side by side, not one after another.
  std::atomic<int> started{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  tint::inPieces(4, 1, 4, [&](Eigen::Index, Eigen::Index) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      threads.insert(std::this_thread::get_id());
    }
    ++started;
    while (started.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(threads.size(), 4u);
}

TEST(BackgroundTask, RunsOnceAndIsDoneAfterJoinOrScope) {
  int runs = 0;
  {
    tint::BackgroundTask task([&] { ++runs; });
    task.join();
    EXPECT_EQ(runs, 1);
    task.join();  // a second join is harmless
  }
  {
    tint::BackgroundTask task([&] { ++runs; });
  }
  EXPECT_EQ(runs, 2);
}

}  // namespace
