// Properties of the Lanczos resampler that hold whatever the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "image/lanczos_filter.h"
#include "image/resample.h"
#include "image/resample_kernels.h"
#include "support/pictures.h"
#include "support/scoped_cores.h"

namespace tovi {
namespace {

using testing::makePicture;
using testing::noisePicture;
using testing::pixelAt;
using testing::Rgba;
using testing::sameBytes;
using testing::solidPicture;

struct Size {
  int w, h;
};

int maxChannelDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.byteSize(); ++i)
    worst = std::max(worst, std::abs(a.data()[i] - b.data()[i]));
  return worst;
}

TEST(LanczosTable, EverySetSumsToOneAndStaysInsideTheSource) {
  // The int16 mid format holds 255 * 64 times the absolute weight sum, so
  // that sum must stay under 32767 / 16320 ~ 2 (edge windows cut in half
  // when enlarging come closest, about 1.55), also for thousands of taps.
  const struct {
    int src, dst, granule;
  } cases[] = {{6000, 10, 4}, {6000, 10, 2}, {10, 6000, 4}, {1, 5, 4},  {5, 1, 2},
               {7, 7, 4},     {4000, 80, 4}, {4000, 1600, 4}, {3, 2, 2}, {10000, 1, 4},
               {9, 95, 2},   {9, 95, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src << " -> " << c.dst);
    const FilterTable t = lanczos3Table(c.src, c.dst, c.granule);
    ASSERT_EQ(t.taps % c.granule, 0);
    ASSERT_EQ(t.start.size(), static_cast<std::size_t>(c.dst));
    for (int i = 0; i < c.dst; ++i) {
      long sum = 0;
      long absSum = 0;
      for (int k = 0; k < t.taps; ++k) {
        sum += t.weightsAt(i)[k];
        absSum += std::abs(t.weightsAt(i)[k]);
        if (t.weightsAt(i)[k] != 0) {
          ASSERT_LT(t.start[i] + k, c.src) << "weight past the edge";
        }
      }
      ASSERT_EQ(sum, 1 << weightBits) << "position " << i;
      ASSERT_LT(absSum, 2 << weightBits) << "position " << i;
      ASSERT_GE(t.start[i], 0);
      if (t.taps <= c.src) {
        ASSERT_LE(t.start[i] + t.taps, c.src);
      }
      if (i > 0) {
        ASSERT_GE(t.start[i], t.start[i - 1]) << "windows must not move back";
      }
    }
  }
}

TEST(LanczosTable, KernelShape) {
  EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
  for (double x : {1.0, 2.0, -1.0, -2.0}) EXPECT_NEAR(lanczos3(x), 0.0, 1e-15) << x;
  for (double x : {3.0, -3.0, 3.5, 100.0}) EXPECT_EQ(lanczos3(x), 0.0) << x;
  EXPECT_LT(lanczos3(1.5), 0.0);  // first negative lobe
  EXPECT_GT(lanczos3(2.5), 0.0);
  EXPECT_DOUBLE_EQ(lanczos3(0.7), lanczos3(-0.7));
}

TEST(Resize, ConstantPictureStaysExactlyConstant) {
  const Rgba colours[] = {{200, 100, 50, 255}, {0, 0, 0, 255},   {255, 255, 255, 255},
                          {200, 100, 50, 128}, {13, 250, 77, 4}, {255, 0, 255, 17}};
  // Alpha 4 is the least for which mid (1/64 of a level, premultiplied)
  // gives every colour back exactly.
  const struct {
    Size src, dst;
  } cases[] = {{{37, 23}, {1, 1}},      {{37, 23}, {5, 3}},       {{37, 23}, {80, 60}},
               {{37, 23}, {370, 230}},  {{37, 23}, {36, 23}},     {{37, 23}, {37, 100}},
               {{2, 2}, {80, 80}},      {{1, 50}, {40, 100}},     {{1, 1}, {7, 3}},
               {{6000, 3}, {10, 3}},    {{3, 6000}, {3, 10}},     {{3000, 2}, {7, 9}}};
  for (const Rgba& colour : colours) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.src.w << "x" << c.src.h << " -> " << c.dst.w << "x"
                                        << c.dst.h << " alpha " << int(colour.a));
      const Image src = solidPicture(c.src.w, c.src.h, colour);
      const Image out = resize(src, c.dst.w, c.dst.h);
      ASSERT_EQ(out.width(), c.dst.w);
      ASSERT_EQ(out.height(), c.dst.h);
      for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
          ASSERT_EQ(pixelAt(out, x, y), colour) << "at " << x << "," << y;
    }
  }
}

TEST(Resize, MeanOfASmoothPictureIsKept) {
  // Gradients with texture, like a photo; the filter may move single pixels
  // but not the overall brightness.
  const Image src = makePicture(1000, 750, [](int x, int y) {
    const int t = ((x * 7 + y * 13) % 23) * 3;
    return Rgba{static_cast<std::uint8_t>(x * 200 / 1000 + t),
                static_cast<std::uint8_t>(y * 180 / 750 + t / 2),
                static_cast<std::uint8_t>(((x + y) / 7) % 256), 255};
  });
  for (const Size dst : {Size{80, 60}, Size{333, 250}, Size{999, 7}, Size{1600, 1200}}) {
    SCOPED_TRACE(::testing::Message() << dst.w << "x" << dst.h);
    const Image out = resize(src, dst.w, dst.h);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(testing::channelMean(out, c), testing::channelMean(src, c), 1.0) << "channel " << c;
  }
}

TEST(Resize, TransparentPixelsNeitherTintNorDarkenTheirNeighbours) {
  // Left: fully transparent, with loud colours that must not leak. Right:
  // opaque grey, then a half-transparent grey band. Without alpha weighting
  // the edge would turn magenta-ish or darker.
  const Image src = makePicture(120, 90, [](int x, int y) {
    if (x < 50) return Rgba{255, 0, 255, 0};
    if (y < 60) return Rgba{128, 128, 128, 255};
    return Rgba{128, 128, 128, 100};
  });
  for (const Size dst : {Size{30, 22}, Size{12, 9}, Size{240, 180}, Size{41, 90}}) {
    SCOPED_TRACE(::testing::Message() << dst.w << "x" << dst.h);
    const Image out = resize(src, dst.w, dst.h);
    int transparent = 0;
    int coloured = 0;
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) {
        const std::uint8_t* p = out.pixel(x, y);
        if (p[3] == 0) {
          ++transparent;
          ASSERT_EQ(pixelAt(out, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
          continue;
        }
        ++coloured;
        // Tiny alphas at the ringing fringe carry little colour precision.
        const int tolerance = p[3] >= 8 ? 1 : 4;
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], 128, tolerance) << x << "," << y << " alpha " << int(p[3]);
      }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(coloured, 0);
  }
}

TEST(Resize, DerivesAMissingSideFromTheAspectRatio) {
  const struct {
    Size src, request, expected;
  } cases[] = {
      {{300, 200}, {150, 0}, {150, 100}},
      {{300, 200}, {0, 50}, {75, 50}},
      {{5, 2}, {0, 1}, {3, 1}},        // 2.5 rounds away from zero
      {{2, 5}, {1, 0}, {1, 3}},        // likewise for the height
      {{3, 4}, {0, 3}, {2, 3}},        // 2.25 rounds down
      {{1000, 10}, {40, 0}, {40, 1}},  // 0.4 is raised to one pixel
      {{10, 1000}, {0, 40}, {1, 40}},
      {{1, 1}, {0, 10000}, {10000, 10000}},
      {{300, 200}, {0, 0}, {0, 0}},
      {{300, 200}, {-1, 50}, {0, 0}},
      {{300, 200}, {50, -1}, {0, 0}},
      {{300, 200}, {-5, 0}, {0, 0}},
      {{0, 0}, {10, 10}, {0, 0}},
      {{0, 0}, {10, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src.w << "x" << c.src.h << " asked " << c.request.w
                                      << "x" << c.request.h);
    const Image src = makePicture(c.src.w, c.src.h, [](int x, int y) {
      return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255};
    });
    const Image out = resize(src, c.request.w, c.request.h);
    EXPECT_EQ(out.width(), c.expected.w);
    EXPECT_EQ(out.height(), c.expected.h);
    EXPECT_EQ(out.empty(), c.expected.w == 0);
  }
}

TEST(Resize, SameSizeIsAnUntouchedCopy) {
  // Noise with transparent pixels that still carry colour: any resampling
  // or premultiply round trip would change bytes.
  const Image src = noisePicture(64, 33, 7);
  for (const Size request : {Size{64, 33}, Size{64, 0}, Size{0, 33}}) {
    const Image out = resize(src, request.w, request.h);
    EXPECT_TRUE(sameBytes(out, src));
    EXPECT_NE(out.data(), src.data());
  }
}

// Sizes that take every route: rows narrower than the tap count, widths
// that are and are not multiples of the four-pixel SIMD blocks, shrinking
// and growing on each axis, both pass orders, opaque, mixed and
// translucent rows.
const Size routeSources[] = {{1, 1}, {1, 9}, {3, 2}, {5, 7}, {13, 4}, {64, 48}, {97, 31}, {203, 9}};
const Size routeTargets[] = {{1, 1}, {2, 7}, {7, 2}, {9, 13}, {40, 30}, {160, 3}, {6, 95}, {21, 17}};

TEST(Resize, SimdKernelsGiveTheSameBytesAsThePortableOnes) {
  std::vector<const ResampleKernels*> sets;
  for (const ResampleKernels* k : {sse2Kernels(), avx2Kernels()})
    if (k != nullptr) sets.push_back(k);
  if (sets.empty()) GTEST_SKIP() << "neither this build nor this processor has SIMD kernels";
  unsigned seed = 1;
  for (const Size s : routeSources)
    for (const Size d : routeTargets)
      for (const int opaqueMask : {7, 5, 0})
        for (const PassOrder order : {PassOrder::horizontalFirst, PassOrder::verticalFirst}) {
          const Image src = noisePicture(s.w, s.h, ++seed, opaqueMask);
          const Image expected = resizeWith(src, d.w, d.h, portableKernels(), order);
          for (const ResampleKernels* k : sets) {
            SCOPED_TRACE(::testing::Message() << k->name << " " << s.w << "x" << s.h << " -> "
                                              << d.w << "x" << d.h << " mask " << opaqueMask
                                              << " order " << static_cast<int>(order));
            const Image actual = resizeWith(src, d.w, d.h, *k, order);
            ASSERT_TRUE(sameBytes(actual, expected))
                << "max difference " << maxChannelDifference(actual, expected);
          }
        }
}

TEST(Resize, PiecesOnSeveralThreadsGiveTheSameBytesAsOne) {
  {
    const testing::ScopedCores cores(7);
    ASSERT_EQ(rowPieces(ResizeThreads::automatic, 1200, 900, 333, 251), 14);
    ASSERT_EQ(rowPieces(ResizeThreads::automatic, 97, 31, 333, 251), 1);  // too little work
  }
  const Size sources[] = {{5, 7}, {97, 31}, {203, 9}, {1200, 900}};
  const Size targets[] = {{2, 7}, {9, 13}, {160, 3}, {21, 17}, {333, 251}};
  unsigned seed = 50;
  for (const Size s : sources)
    for (const Size d : targets)
      for (const int opaqueMask : {7, 5, 0})
        for (const PassOrder order : {PassOrder::horizontalFirst, PassOrder::verticalFirst}) {
          SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " -> " << d.w << "x" << d.h << " mask "
                                            << opaqueMask << " order " << static_cast<int>(order));
          const Image src = noisePicture(s.w, s.h, ++seed, opaqueMask);
          const Image one = resizeWith(src, d.w, d.h, bestKernels(), order, ResizeThreads::one);
          const Image two = resizeWith(src, d.w, d.h, bestKernels(), order, ResizeThreads::two);
          ASSERT_TRUE(sameBytes(one, two)) << "max difference " << maxChannelDifference(one, two);
          // As many pieces as the work allows on a machine of 7 cores: 14
          // for the largest picture, rows split unevenly.
          const testing::ScopedCores cores(7);
          const Image many = resizeWith(src, d.w, d.h, bestKernels(), order, ResizeThreads::automatic);
          ASSERT_TRUE(sameBytes(one, many)) << "max difference " << maxChannelDifference(one, many);
        }
}

TEST(Resize, BothPassOrdersAgree) {
  // The orders round the intermediate differently but must compute the
  // same filter.
  unsigned seed = 100;
  for (const Size s : routeSources)
    for (const Size d : routeTargets) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " -> " << d.w << "x" << d.h);
      const Image src = noisePicture(s.w, s.h, ++seed, 7);
      const Image a = resizeWith(src, d.w, d.h, portableKernels(), PassOrder::horizontalFirst);
      const Image b = resizeWith(src, d.w, d.h, portableKernels(), PassOrder::verticalFirst);
      ASSERT_LE(maxChannelDifference(a, b), 1);
    }
}

TEST(Resize, ExtremeContrastOverAThousandTapsDoesNotOverflow) {
  // Alternating black and white columns (rows) shrunk 600 times: every
  // weight meets a full-scale sample, the worst case for the accumulators.
  const Image columns = makePicture(6000, 4, [](int x, int) {
    const std::uint8_t v = (x & 1) ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  const Image rows = makePicture(4, 6000, [](int, int y) {
    const std::uint8_t v = (y & 1) ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  for (const Image* src : {&columns, &rows}) {
    const bool wide = src->width() > src->height();
    const Image out = resize(*src, wide ? 10 : 4, wide ? 4 : 10);
    for (std::size_t i = 0; i < out.byteSize(); i += 4) {
      EXPECT_NEAR(out.data()[i], 127.5, 2.0);
      EXPECT_EQ(out.data()[i + 3], 255);
    }
  }
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

// Resizing a picture that is still being filled: rows below what
// waitForRows has been asked for hold garbage until it is asked for them,
// so any early read would change the result. Rows come out in order, each
// already final.
TEST(Resize, AsRowsArriveReadsOnlyReleasedRowsAndGivesTheSameBytes) {
  struct Case {
    Size src, dst;
    int opaqueMask;
  };
  const Case cases[] = {
      {{1200, 900}, {333, 251}, 7},  // shrink: horizontal pass first
      {{9, 300}, {300, 40}, 7},      // narrow made wide: vertical pass first
      {{97, 31}, {21, 17}, 5},       // translucent rows
      {{64, 48}, {64, 48}, 7},       // same size: a copy
      {{40, 30}, {400, 300}, 0},     // enlarged
  };
  unsigned seed = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src.w << "x" << c.src.h << " -> " << c.dst.w << "x" << c.dst.h);
    const Image src = noisePicture(c.src.w, c.src.h, ++seed, c.opaqueMask);
    Image filling = Image::uninitialized(c.src.w, c.src.h);
    std::memset(filling.data(), 0xAB, filling.byteSize());
    int released = 0;
    std::vector<int> doneRows;
    std::vector<std::uint8_t> doneBytes;
    ResizeRowHooks hooks;
    hooks.waitForRows = [&](int rows) {
      ASSERT_LE(rows, c.src.h);
      for (; released < rows; ++released) {
        std::memcpy(filling.row(released), src.row(released), src.stride());
      }
    };
    hooks.rowDone = [&](const std::uint8_t* row, int y) {
      doneRows.push_back(y);
      doneBytes.insert(doneBytes.end(), row, row + static_cast<std::size_t>(c.dst.w) * 4);
    };
    const Image streamed = resizeAsRowsArrive(ImageView(filling), c.dst.w, c.dst.h, hooks);
    const Image expected = resize(src, c.dst.w, c.dst.h);
    ASSERT_TRUE(sameBytes(streamed, expected)) << "max difference " << maxChannelDifference(streamed, expected);
    std::vector<int> inOrder(static_cast<std::size_t>(c.dst.h));
    for (int y = 0; y < c.dst.h; ++y) inOrder[static_cast<std::size_t>(y)] = y;
    EXPECT_EQ(doneRows, inOrder);
    EXPECT_TRUE(doneBytes.size() == expected.byteSize() &&
                std::memcmp(doneBytes.data(), expected.data(), expected.byteSize()) == 0);
  }
}

// A wait that throws abandons the resize: nothing after it runs.
TEST(Resize, AsRowsArriveStopsWhenTheWaitThrows) {
  const Image src = noisePicture(200, 150, 3, 7);
  int rowsDone = 0;
  ResizeRowHooks hooks;
  hooks.waitForRows = [&](int rows) {
    if (rows > 40) throw std::runtime_error("abandoned");
  };
  hooks.rowDone = [&](const std::uint8_t*, int) { ++rowsDone; };
  EXPECT_THROW(resizeAsRowsArrive(ImageView(src), 50, 40, hooks), std::runtime_error);
  EXPECT_GT(rowsDone, 0);
  EXPECT_LT(rowsDone, 40);
}

}  // namespace
}  // namespace tovi
