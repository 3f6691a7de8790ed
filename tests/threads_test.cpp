#include "platform/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Piece = std::pair<std::ptrdiff_t, std::ptrdiff_t>;

std::vector<Piece> piecesOf(std::ptrdiff_t count, std::ptrdiff_t minimumPiece, std::ptrdiff_t mostPieces) {
  std::mutex lock;
  std::vector<Piece> pieces;
  tint::inPieces(count, minimumPiece, mostPieces, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
    const std::lock_guard<std::mutex> hold(lock);
    pieces.emplace_back(first, last);
  });
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

TEST(InPieces, CoversTheRangeOnceInNearlyEqualPieces) {
  struct Case {
    std::ptrdiff_t count, minimumPiece, mostPieces, pieces;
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
    ASSERT_EQ(static_cast<std::ptrdiff_t>(got.size()), c.pieces) << "count " << c.count;
    std::ptrdiff_t next = 0, shortest = c.count, longest = 0;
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
  tint::inPieces(4, 1, 4, [&](std::ptrdiff_t, std::ptrdiff_t) {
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

// ---- SharedRuns --------------------------------------------------------------

TEST(SharedRuns, CoversTheRangeOnceInRunsOfTheLengthAsked) {
  struct Case {
    std::ptrdiff_t count, length, mostThreads, runs, threads;
  };
  const Case cases[] = {
      {0, 10, 4, 0, 1},     // nothing to do: no run, and one thread to take none
      {9, 10, 4, 1, 1},     // shorter than one run
      {10, 10, 4, 1, 1},    // exactly one
      {11, 10, 4, 2, 2},    // the last run one item long
      {100, 10, 4, 10, 4},  // capped by mostThreads
      {100, 10, 0, 10, 1},  // a nonsense cap still does the work
      {7, 1, 8, 7, 7},      // no more threads than runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", length " + std::to_string(c.length));
    const tint::SharedRuns shared(c.count, c.length, c.mostThreads);
    EXPECT_EQ(shared.runs(), c.runs);
    EXPECT_EQ(shared.threads(), c.threads);
    std::mutex lock;
    std::vector<std::pair<Piece, std::ptrdiff_t>> taken;  // each run's items, and the thread that took it
    shared.share([&](std::ptrdiff_t thread, std::ptrdiff_t run) {
      const std::lock_guard<std::mutex> hold(lock);
      taken.push_back({{shared.first(run), shared.last(run)}, thread});
    });
    std::sort(taken.begin(), taken.end());
    ASSERT_EQ(static_cast<std::ptrdiff_t>(taken.size()), c.runs);
    std::ptrdiff_t next = 0;
    for (const auto& [items, thread] : taken) {
      EXPECT_EQ(items.first, next);
      EXPECT_EQ(items.second - items.first, std::min(c.length, c.count - next));
      EXPECT_GE(thread, 0);
      EXPECT_LT(thread, c.threads);
      next = items.second;
    }
    EXPECT_EQ(next, c.count);
  }
}

TEST(SharedRuns, AThreadHeldUpHoldsUpNoOther) {
  // Run 0 is held until every other run is done (or ten seconds have
  // passed): the other thread must take all of them, as it would not if the
  // runs were dealt out beforehand.
  constexpr std::ptrdiff_t kRuns = 20;
  const tint::SharedRuns shared(kRuns, 1, 2);
  ASSERT_EQ(shared.threads(), 2);
  std::atomic<std::ptrdiff_t> othersDone{0};
  bool othersDoneFirst = false;
  std::set<std::ptrdiff_t> threadsUsed;
  std::mutex lock;
  shared.share([&](std::ptrdiff_t thread, std::ptrdiff_t run) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      threadsUsed.insert(thread);
    }
    if (run != 0) {
      ++othersDone;
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (othersDone.load() < kRuns - 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    othersDoneFirst = othersDone.load() == kRuns - 1;
  });
  EXPECT_TRUE(othersDoneFirst);
  EXPECT_EQ(othersDone.load(), kRuns - 1);
  EXPECT_EQ(threadsUsed.size(), 2u);
}

// ---- inTurns -----------------------------------------------------------------

// A stream of `count` blocks through inTurns on `threads` threads. Block k
// carries the number k; processing squares it, slowly for early blocks so
// that later ones overtake them. readFails / writeFails name a block whose
// read or write throws (-1: none); slowWrite, one whose write first waits, so
// that reads run well ahead of it.
struct Stream {
  std::int64_t count = 0;
  std::int64_t threads = 1;
  std::int64_t readFails = -1, writeFails = -1, slowWrite = -1;

  std::vector<std::int64_t> written;  // the numbers, in the order written
  std::int64_t readsStarted = 0;
  std::string failure;  // what the call threw, if anything
  std::set<std::thread::id> processors;

  void run() {
    std::vector<std::int64_t> storage(static_cast<std::size_t>(threads));
    std::vector<std::uint8_t*> blocks;
    for (auto& s : storage) blocks.push_back(reinterpret_cast<std::uint8_t*>(&s));
    std::int64_t next = 0;
    std::mutex lock;
    try {
      tint::inTurns(
          blocks,
          [&](std::uint8_t* block) -> std::int64_t {
            ++readsStarted;
            if (next == count) return 0;
            if (next == readFails) throw std::runtime_error("read " + std::to_string(next));
            *reinterpret_cast<std::int64_t*>(block) = next++;
            return 1;
          },
          [&](std::uint8_t* block, std::int64_t n) {
            ASSERT_EQ(n, 1);
            auto& v = *reinterpret_cast<std::int64_t*>(block);
            if (v < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5 * (3 - v)));
            {
              const std::lock_guard<std::mutex> hold(lock);
              processors.insert(std::this_thread::get_id());
            }
            v = v * v;
          },
          [&](std::uint8_t* block, std::int64_t) {
            const std::int64_t v = *reinterpret_cast<std::int64_t*>(block);
            const auto k = static_cast<std::int64_t>(written.size());
            if (k == slowWrite) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (k == writeFails) throw std::runtime_error("write " + std::to_string(k));
            written.push_back(v);
          });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  }
};

std::vector<std::int64_t> squaresBelow(std::int64_t n) {
  std::vector<std::int64_t> squares;
  for (std::int64_t k = 0; k < n; ++k) squares.push_back(k * k);
  return squares;
}

TEST(InTurns, WritesEveryBlockOnceInTheOrderRead) {
  for (const std::int64_t threads : {1, 2, 3, 8}) {
    for (const std::int64_t count : {0, 1, 2, 7, 40}) {
      Stream s;
      s.count = count;
      s.threads = threads;
      s.run();
      EXPECT_EQ(s.failure, "");
      EXPECT_EQ(s.written, squaresBelow(count)) << threads << " threads, " << count << " blocks";
    }
  }
  // The processing is shared out: with a slow first block, another thread
  // must have taken the blocks after it.
  Stream s;
  s.count = 12;
  s.threads = 2;
  s.run();
  EXPECT_EQ(s.processors.size(), 2u);
}

TEST(InTurns, AFailureIsTheOneASingleThreadWouldMeetFirst) {
  struct Case {
    std::int64_t readFails, writeFails, slowWrite;
    const char* failure;
    std::int64_t blocksWritten;
  };
  const Case cases[] = {
      {0, -1, -1, "read 0", 0},   // nothing is written
      {5, -1, -1, "read 5", 5},   // the blocks before it are
      {-1, 0, -1, "write 0", 0},  // the first write
      {-1, 6, -1, "write 6", 6},  // a later one
      {6, 6, -1, "read 6", 6},    // block 6 is never read, so never written
      {6, 5, 5, "write 5", 5},    // the read of 6 fails first in time, but comes later in order
      {7, 3, 3, "write 3", 3},    // and no block after the failed write is written
      {4, -1, 3, "read 4", 4},    // a slow write before a failed read still happens
  };
  for (const std::int64_t threads : {1, 2, 4}) {
    for (const Case& c : cases) {
      Stream s;
      s.count = 10;
      s.threads = threads;
      s.readFails = c.readFails;
      s.writeFails = c.writeFails;
      s.slowWrite = c.slowWrite;
      s.run();
      SCOPED_TRACE(std::to_string(threads) + " threads, expecting " + c.failure);
      EXPECT_EQ(s.failure, c.failure);
      EXPECT_EQ(s.written, squaresBelow(c.blocksWritten));
      // Once a step has failed no read starts: each thread has read at
      // most the one block it held when the failure came.
      EXPECT_LE(s.readsStarted, c.blocksWritten + threads);
    }
  }
}

TEST(JobQueue, DoesEveryJobOnceAndWaitsForTheOneAsked) {
  for (const std::ptrdiff_t helpers : {0, 1, 3}) {
    SCOPED_TRACE(helpers);
    std::vector<std::atomic<int>> runs(200);
    {
      tint::JobQueue queue(helpers);
      EXPECT_EQ(queue.helpers(), helpers);
      for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(queue.add([&runs, k] {
          std::this_thread::sleep_for(std::chrono::microseconds(k % 7 == 0 ? 300 : 0));
          ++runs[k];
        }),
                  static_cast<std::int64_t>(k));
        if (k % 50 == 49) {
          // Once waited for, a job and none other need be done; the jobs
          // before it are not waited for.
          queue.waitFor(static_cast<std::int64_t>(k));
          EXPECT_EQ(runs[k].load(), 1);
        }
      }
    }  // the queue's end waits for every job
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

TEST(JobQueue, AWaitingCallerDoesJobsItself) {
  // With no helper, the jobs are done by the caller as it waits, in order;
  // the rest as the queue ends, before `order` goes.
  std::vector<int> order;
  tint::JobQueue queue(0);
  for (int k = 0; k < 5; ++k) queue.add([&order, k] { order.push_back(k); });
  EXPECT_TRUE(order.empty());
  queue.waitFor(2);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(JobRing, TakesResultsBackInTheOrderHandedInWithASlotsJobDone) {
  // A slot holds its job's number and result; each result is taken once,
  // after its job, in the order handed in, and a slot in flight is never
  // given out again before its result is taken.
  struct Slot {
    int number = -1;
    std::atomic<int> result{-1};
  };
  for (const std::ptrdiff_t helpers : {0, 1, 3}) {
    SCOPED_TRACE(helpers);
    std::vector<int> taken;
    tint::JobRing<Slot> ring(helpers);
    for (int k = 0; k < 3; ++k) ring.addSlot(std::make_unique<Slot>());
    const auto take = [&taken](Slot& slot) {
      EXPECT_EQ(slot.result.load(), slot.number * 10);
      taken.push_back(slot.number);
      slot.number = -1;
    };
    const Slot* last = nullptr;
    for (int k = 0; k < 20; ++k) {
      Slot& slot = ring.next(take);
      EXPECT_EQ(slot.number, -1);
      EXPECT_NE(&slot, last);
      last = &slot;
      slot.number = k;
      Slot* const s = &slot;
      ring.handIn([s, k] {
        std::this_thread::sleep_for(std::chrono::microseconds(k % 3 == 0 ? 300 : 0));
        s->result = k * 10;
      });
    }
    ring.finish(take);
    std::vector<int> expected(20);
    for (int k = 0; k < 20; ++k) expected[static_cast<std::size_t>(k)] = k;
    EXPECT_EQ(taken, expected);
  }
}

TEST(PretendCores, SetsTheCountForItsLifetime) {
  const std::ptrdiff_t real = tint::cores();
  {
    const tint::PretendCores pretend(real + 5);
    EXPECT_EQ(tint::cores(), real + 5);
  }
  EXPECT_EQ(tint::cores(), real);
}

}  // namespace
