// The pool that spreads work over the cores: every item in exactly one
// piece, pieces in order, failures reported, and callers that meet it busy
// or call it from inside a piece served without waiting on themselves.
#include "image/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/scoped_cores.h"

namespace tovi {
namespace {

using testing::ScopedCores;

TEST(WorkPool, PiecesCoverEveryItemOnceInConsecutiveRanges) {
  const ScopedCores cores(7);
  for (const int count : {0, 1, 2, 13, 14, 15, 1000}) {
    for (const int pieces : {1, 2, 7, 14, 40}) {
      SCOPED_TRACE(::testing::Message() << count << " items in " << pieces << " pieces");
      std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
      const int used = std::min(pieces, count);
      std::vector<int> begins(static_cast<std::size_t>(std::max(used, 1)), -1), ends(begins);
      inPieces(count, pieces, [&](int piece, int begin, int end) {
        begins[static_cast<std::size_t>(piece)] = begin;
        ends[static_cast<std::size_t>(piece)] = end;
        for (int i = begin; i < end; ++i) ++hits[static_cast<std::size_t>(i)];
      });
      for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
      if (count == 0) continue;
      EXPECT_EQ(begins.front(), 0);
      EXPECT_EQ(ends.back(), count);
      for (std::size_t p = 1; p < begins.size(); ++p) {
        EXPECT_EQ(begins[p], ends[p - 1]);
        EXPECT_LE(ends[p - 1] - begins[p - 1] - (ends[p] - begins[p]), 1);  // sizes differ by one at most
        EXPECT_GT(ends[p], begins[p]);
      }
    }
  }
}

TEST(WorkPool, PiecesFollowTheWorkAndTheCores) {
  const ScopedCores cores(4);
  EXPECT_EQ(usableCores(), 4);
  EXPECT_EQ(piecesFor(100, 10, 100), 1);     // less than a piece of work
  EXPECT_EQ(piecesFor(100, 300, 100), 3);
  EXPECT_EQ(piecesFor(100, 1e9, 100), 8);    // two a core at most
  EXPECT_EQ(piecesFor(5, 1e9, 100), 5);      // never more than the items
  const ScopedCores one(1);
  EXPECT_EQ(piecesFor(100, 1e9, 100), 1);
}

TEST(WorkPool, PiecesBeyondTwoStayWithinThePoolsMemory) {
  const ScopedCores cores(16);
  const double mib = 1 << 20;
  EXPECT_EQ(piecesWithinMemory(32, 0.1 * mib), 32);  // 16 at once take 1.6 MiB
  EXPECT_EQ(piecesWithinMemory(32, 2 * mib), 6);     // two, and four more in 8 MiB
  EXPECT_EQ(piecesWithinMemory(32, 100 * mib), 2);   // two threads, as ever
  EXPECT_EQ(piecesWithinMemory(2, 100 * mib), 2);
  EXPECT_EQ(piecesWithinMemory(1, 100 * mib), 1);
}

TEST(WorkPool, AFailingPieceIsRethrownOnceAllHaveEnded) {
  const ScopedCores cores(6);
  std::atomic<int> done{0};
  EXPECT_THROW(inPieces(12, 12,
                        [&](int piece, int, int) {
                          if (piece == 5) throw std::runtime_error("piece 5");
                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          ++done;
                        }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 11);
  // The pool still works afterwards.
  std::atomic<int> sum{0};
  inPieces(100, 10, [&](int, int begin, int end) { sum += end - begin; });
  EXPECT_EQ(sum.load(), 100);
}

TEST(WorkPool, NestedAndConcurrentCallersAllFinish) {
  const ScopedCores cores(5);
  std::atomic<long> sum{0};
  const auto job = [&] {
    for (int round = 0; round < 50; ++round) {
      inPieces(10, 10, [&](int, int begin, int end) {
        // A piece cutting its own work into pieces runs them itself.
        inPieces(end - begin, 4, [&](int, int b, int e) { sum += e - b; });
      });
    }
  };
  std::thread other(job);
  job();
  other.join();
  EXPECT_EQ(sum.load(), 2 * 50 * 10);
}

}  // namespace
}  // namespace tovi
