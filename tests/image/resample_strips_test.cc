// The strip path of the resampler: an axis too long for one table goes by
// strips of taps, and must give the whole table's bytes. Tiny limits send
// small pictures that way, with strips down to one sample.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "image/lanczos_filter.h"
#include "image/resample.h"
#include "image/resample_kernels.h"
#include "image/resample_strips.h"
#include "support/pictures.h"

namespace tovi {
namespace {

using testing::noisePicture;
using testing::sameBytes;

// Weight of source sample c in position i's set of a table, 0 outside it.
int tableWeight(const FilterTable& t, int i, int c) {
  const int k = c - t.start[static_cast<std::size_t>(i)];
  return k >= 0 && k < t.taps ? t.weightsAt(i)[k] : 0;
}

TEST(LanczosWindows, RunsOfWeightsAreTheTablesToTheBit) {
  const struct {
    int src, dst;
  } cases[] = {{6000, 10}, {10, 6000}, {1, 5},  {5, 1},     {7, 7},   {4000, 80},
               {3, 2},     {10000, 1}, {9, 95}, {100003, 7}, {203, 21}, {31, 160}};
  for (const auto& c : cases) {
    const FilterTable t = lanczos3Table(c.src, c.dst, 8);
    // A run of positions from the middle as well as all of them.
    for (const int first : {0, c.dst / 2}) {
      const Lanczos3Windows w(c.src, c.dst, first, c.dst);
      ASSERT_EQ(w.first(), first);
      ASSERT_EQ(w.last(), c.dst);
      for (int i = first; i < c.dst; ++i) {
        SCOPED_TRACE(::testing::Message() << c.src << " -> " << c.dst << " position " << i);
        ASSERT_GE(w.lo(i), 0);
        ASSERT_LE(w.hi(i), c.src);
        ASSERT_LT(w.lo(i), w.hi(i));
        if (i > first) {
          ASSERT_GE(w.lo(i), w.lo(i - 1));
          ASSERT_GE(w.hi(i), w.hi(i - 1));
        }
        // Runs of 1, 2, 3, ... weights, each carrying on from the last.
        std::vector<std::int16_t> weights(static_cast<std::size_t>(w.hi(i) - w.lo(i)));
        WeightCursor cursor;
        for (int at = 0, run = 1; at < static_cast<int>(weights.size()); at += run, ++run) {
          const int n = std::min(run, static_cast<int>(weights.size()) - at);
          w.weights(i, cursor, n, weights.data() + at);
          ASSERT_EQ(cursor.next, at + n);
        }
        for (int s = 0; s < c.src; ++s) {
          const int inWindow = s >= w.lo(i) && s < w.hi(i) ? weights[static_cast<std::size_t>(s - w.lo(i))] : 0;
          ASSERT_EQ(inWindow, tableWeight(t, i, s)) << "source sample " << s;
        }
      }
    }
  }
}

TEST(ResizeStrips, TheLongerAxisGoesByStripsPastTheLimit) {
  const StripLimits none{1e300, 1e300};
  const StripLimits all{0, 1};
  EXPECT_EQ(stripAxis(4000, 3000, 80, 60, StripLimits()), StripAxis::none);
  EXPECT_EQ(stripAxis(16000000, 16, 200, 1, StripLimits()), StripAxis::horizontal);
  EXPECT_EQ(stripAxis(16, 16000000, 1, 48, StripLimits()), StripAxis::vertical);
  EXPECT_EQ(stripAxis(16000000, 16, 200, 1, none), StripAxis::none);
  EXPECT_EQ(stripAxis(97, 31, 21, 17, all), StripAxis::horizontal);
  EXPECT_EQ(stripAxis(31, 97, 17, 21, all), StripAxis::vertical);
}

// Sources and targets that shrink and enlarge either axis, by factors up to
// 2000, with the longer table on either axis; rows opaque, mixed and
// translucent (noisePicture's masks 7, 5, 0).
struct StripCase {
  int srcW, srcH, w, h;
};
const StripCase stripCases[] = {
    {6000, 5, 7, 3},  {5, 6000, 3, 7},  {4000, 9, 2, 1},  {9, 4000, 1, 2},   {203, 9, 21, 17},
    {9, 203, 17, 21}, {97, 31, 160, 3}, {31, 97, 3, 160}, {13, 4, 9, 13},    {4, 13, 13, 9},
    {1, 9, 2, 7},     {9, 1, 7, 2},     {300, 40, 9, 300}, {2000, 3, 1, 1}, {64, 48, 40, 30}};

TEST(ResizeStrips, EveryRouteGivesTheWholeTablesBytes) {
  std::vector<const ResampleKernels*> sets{&portableKernels()};
  for (const ResampleKernels* k : {sse2Kernels(), avx2Kernels()})
    if (k != nullptr) sets.push_back(k);
  std::set<std::pair<StripAxis, PassOrder>> routes;
  unsigned seed = 700;
  for (const StripCase& c : stripCases)
    for (const int opaqueMask : {7, 5, 0}) {
      const Image src = noisePicture(c.srcW, c.srcH, ++seed, opaqueMask);
      // One sample per strip, a few, and most of the picture.
      for (const double stripBytes : {1.0, 4000.0, 400000.0}) {
        const StripLimits strips{0, stripBytes};
        const StripAxis axis = stripAxis(c.srcW, c.srcH, c.w, c.h, strips);
        ASSERT_NE(axis, StripAxis::none);
        for (const PassOrder order : {PassOrder::horizontalFirst, PassOrder::verticalFirst}) {
          routes.insert({axis, order});
          for (const ResampleKernels* k : sets)
            for (const ResizeThreads threads : {ResizeThreads::one, ResizeThreads::two}) {
              SCOPED_TRACE(::testing::Message()
                           << k->name << " " << c.srcW << "x" << c.srcH << " -> " << c.w << "x" << c.h
                           << " mask " << opaqueMask << " strip bytes " << stripBytes << " order "
                           << static_cast<int>(order) << " threads " << static_cast<int>(threads));
              const Image whole = resizeWith(src, c.w, c.h, *k, order, threads);
              const Image byStrips = resizeWith(src, c.w, c.h, *k, order, threads, strips);
              ASSERT_TRUE(sameBytes(whole, byStrips));
            }
        }
      }
    }
  EXPECT_EQ(routes.size(), 4u) << "both axes in both orders";
}

// Rows released as they arrive: the strips read none before it is
// released, and hand on every row once, in order, with the whole table's
// bytes.
TEST(ResizeStrips, AsRowsArriveReadsOnlyReleasedRows) {
  const StripCase cases[] = {{5, 3000, 3, 40}, {3000, 5, 40, 3}, {40, 900, 300, 12}};
  unsigned seed = 900;
  for (const StripCase& c : cases)
    for (const int opaqueMask : {7, 0}) {
      SCOPED_TRACE(::testing::Message() << c.srcW << "x" << c.srcH << " mask " << opaqueMask);
      const Image src = noisePicture(c.srcW, c.srcH, ++seed, opaqueMask);
      Image filling = Image::uninitialized(c.srcW, c.srcH);
      std::memset(filling.data(), 0xAB, filling.byteSize());
      int released = 0;
      std::vector<int> doneRows;
      ResizeRowHooks hooks;
      hooks.waitForRows = [&](int rows) {
        ASSERT_LE(rows, c.srcH);
        for (; released < rows; ++released) std::memcpy(filling.row(released), src.row(released), src.stride());
      };
      std::vector<std::uint8_t> doneBytes;
      hooks.rowDone = [&](const std::uint8_t* row, int y) {
        doneRows.push_back(y);
        doneBytes.insert(doneBytes.end(), row, row + static_cast<std::size_t>(c.w) * 4);
      };
      const Image streamed =
          resizeAsRowsArriveWith(ImageView(filling), c.w, c.h, hooks, StripLimits{0, 3000});
      const Image expected = resize(src, c.w, c.h);
      ASSERT_TRUE(sameBytes(streamed, expected));
      EXPECT_TRUE(doneBytes.size() == expected.byteSize() &&
                  std::memcmp(doneBytes.data(), expected.data(), expected.byteSize()) == 0);
      std::vector<int> inOrder(static_cast<std::size_t>(c.h));
      for (int y = 0; y < c.h; ++y) inOrder[static_cast<std::size_t>(y)] = y;
      EXPECT_EQ(doneRows, inOrder);
    }
}

// A picture 16,000,000 pixels long brought down to a terminal's grid: the
// strips hold a few megabytes where the tables took hundreds.
TEST(ResizeStrips, AbsurdShapesNeedOnlyAFewMegabytes) {
  EXPECT_LT(resizeWorkingBytes(16000000, 16, 200, 2), 24.0 * (1 << 20));
  EXPECT_LT(resizeWorkingBytes(16, 16000000, 1, 48), 24.0 * (1 << 20));
  EXPECT_LT(resizeWorkingBytes(16000000, 16, 2000, 2), 24.0 * (1 << 20));
  // Ordinary pictures keep the whole tables.
  EXPECT_EQ(stripAxis(20000, 15000, 2000, 1500, StripLimits()), StripAxis::none);
}

}  // namespace
}  // namespace tovi
