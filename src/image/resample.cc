// Separable Lanczos-3 resize: one pass along each axis through an int16
// intermediate ("mid", see resample_kernels.h). Both orders stream: the
// intermediate only holds the rows that one output row needs (six or so
// when enlarging, six times the factor when shrinking), never a whole
// intermediate picture. Large resizes split the output rows among the
// cores; every row is computed the same way either way, so the bytes do
// not depend on the split. An axis whose table would be huge goes by
// strips of taps instead (resample_strips.cc), to the same bytes.
#include "image/resample.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "image/lanczos_filter.h"
#include "image/resample_kernels.h"
#include "image/resample_strips.h"
#include "image/two_halves.h"
#include "image/work_pool.h"
#include "numeric/round_half_away.h"

namespace tovi {

namespace {

// Pieces of table resizes: none below threadWork (a few hundred
// microseconds on one core); above, one per pieceWork (a fifth of a
// millisecond), up to one per core. Each piece filters the source rows its
// first output row needs once more, so pieces much smaller than that
// would spend their gain on the overlap.
constexpr double threadWork = 1 << 18;
constexpr double pieceWork = 1 << 16;

// Rounded to nearest, halves away from zero, at least 1.
int derivedSide(int side, int otherTarget, int otherSide) {
  const double exact = static_cast<double>(side) * otherTarget / otherSide;
  return std::clamp(roundHalfAway(exact), 1, INT_MAX / 4);
}

template <typename T>
std::unique_ptr<T[]> zeroedArray(std::size_t n) {
  return std::make_unique<T[]>(n);  // value-initialised: zeros
}

// Rows of mid samples addressed by source row number modulo the ring size;
// it only ever holds the rows one output row needs.
class RowRing {
 public:
  RowRing(int rows, int rowLength)
      : rows_(rows),
        length_(static_cast<std::size_t>(rowLength)),
        data_(std::make_unique_for_overwrite<std::int16_t[]>(length_ * rows)),
        tag_(static_cast<std::size_t>(rows), -1) {}

  std::int16_t* slot(int sourceRow) {
    return data_.get() + length_ * static_cast<std::size_t>(sourceRow % rows_);
  }
  // Whether the slot already holds sourceRow; marks it as holding it.
  bool claim(int sourceRow) {
    int& tag = tag_[static_cast<std::size_t>(sourceRow % rows_)];
    const bool held = tag == sourceRow;
    tag = sourceRow;
    return held;
  }

 private:
  int rows_;
  std::size_t length_;
  std::unique_ptr<std::int16_t[]> data_;
  std::vector<int> tag_;
};

// Horizontal pass on every source row as the vertical pass asks for it,
// then the vertical pass straight into the destination, for output rows
// y0 .. y1-1.
void horizontalFirstRows(const ImageView& src, Image& dst, const FilterTable& fx,
                         const FilterTable& fy, const ResampleKernels& k, int y0, int y1,
                         const ResizeRowHooks* hooks) {
  const int width = dst.width();
  const int srcW = src.width();
  const int srcH = src.height();
  const int rowLength = width * 4;
  RowRing ring(std::min(fy.taps, srcH), rowLength);
  const auto zeroRow = zeroedArray<std::int16_t>(static_cast<std::size_t>(rowLength));
  // Premultiplied source row, made on the first translucent row (an opaque
  // picture as wide as millions of pixels never pays for it); the tail past
  // srcW stays zero for tables wider than the picture.
  const int paddedW = std::max(srcW, fx.taps);
  std::unique_ptr<std::int16_t[]> premultiplied;
  const bool bytesDirect = fx.taps <= srcW;
  std::vector<const std::int16_t*> taps(static_cast<std::size_t>(fy.taps));

  int produced = y0 < y1 ? std::max(0, fy.start[y0]) : 0;
  for (int y = y0; y < y1; ++y) {
    const int first = fy.start[y];
    const int end = std::min(first + fy.taps, srcH);
    if (hooks != nullptr && produced < end) hooks->waitForRows(end);
    for (; produced < end; ++produced) {
      const std::uint8_t* row = src.row(produced);
      std::int16_t* out = ring.slot(produced);
      if (bytesDirect && k.rowOpaque(row, srcW)) {
        k.h8ToMid(row, fx, width, out);
      } else {
        if (!premultiplied) {
          premultiplied = zeroedArray<std::int16_t>(static_cast<std::size_t>(paddedW) * 4);
        }
        k.premultiply(row, srcW, premultiplied.get());
        k.hMidToMid(premultiplied.get(), fx, width, out);
      }
    }
    for (int t = 0; t < fy.taps; ++t)
      taps[t] = first + t < srcH ? ring.slot(first + t) : zeroRow.get();
    k.vMidToRgba(taps.data(), fy.weightsAt(y), fy.taps, width, dst.row(y));
    if (hooks != nullptr) hooks->rowDone(dst.row(y), y);
  }
}

// Vertical pass over the source rows for one output row, then the
// horizontal pass of that single row into the destination, for output rows
// y0 .. y1-1.
void verticalFirstRows(const ImageView& src, Image& dst, const FilterTable& fx,
                       const FilterTable& fy, const ResampleKernels& k, int y0, int y1,
                       const ResizeRowHooks* hooks) {
  const int width = dst.width();
  const int srcW = src.width();
  const int srcH = src.height();
  const int paddedW = std::max(srcW, fx.taps);
  const auto mid = zeroedArray<std::int16_t>(static_cast<std::size_t>(paddedW) * 4);
  const std::size_t srcRowLength = static_cast<std::size_t>(srcW) * 4;
  const auto zeroBytes = zeroedArray<std::uint8_t>(srcRowLength);
  const auto zeroMid = zeroedArray<std::int16_t>(srcRowLength);
  std::vector<const std::uint8_t*> rows8(static_cast<std::size_t>(fy.taps));
  std::vector<const std::int16_t*> rowsMid(static_cast<std::size_t>(fy.taps));
  // -1 unknown, 0 has some transparency, 1 opaque.
  std::vector<signed char> opaque(static_cast<std::size_t>(srcH), -1);
  std::unique_ptr<RowRing> ring;  // premultiplied rows, made on first need

  for (int y = y0; y < y1; ++y) {
    const int first = fy.start[y];
    const int end = std::min(first + fy.taps, srcH);
    if (hooks != nullptr) hooks->waitForRows(end);
    bool allOpaque = true;
    for (int r = first; r < end && allOpaque; ++r) {
      signed char& o = opaque[static_cast<std::size_t>(r)];
      if (o < 0) o = k.rowOpaque(src.row(r), srcW) ? 1 : 0;
      allOpaque = o == 1;
    }
    if (allOpaque) {
      for (int t = 0; t < fy.taps; ++t)
        rows8[t] = first + t < srcH ? src.row(first + t) : zeroBytes.get();
      k.v8ToMid(rows8.data(), fy.weightsAt(y), fy.taps, srcW, mid.get());
    } else {
      if (!ring) ring = std::make_unique<RowRing>(std::min(fy.taps, srcH), srcW * 4);
      for (int t = 0; t < fy.taps; ++t) {
        const int r = first + t;
        if (r >= srcH) {
          rowsMid[t] = zeroMid.get();
          continue;
        }
        if (!ring->claim(r)) k.premultiply(src.row(r), srcW, ring->slot(r));
        rowsMid[t] = ring->slot(r);
      }
      k.vMidToMid(rowsMid.data(), fy.weightsAt(y), fy.taps, srcW, mid.get());
    }
    k.hMidToRgba(mid.get(), fx, width, dst.row(y));
    if (hooks != nullptr) hooks->rowDone(dst.row(y), y);
  }
}


// Runs rows(y0, y1) over all of dst's rows, in pieces side by side when
// the work is large and the process has more than one core.
template <typename Rows>
void runRows(const ImageView& src, Image& dst, ResizeThreads threads, Rows rows) {
  const int pieces = rowPieces(threads, src.width(), src.height(), dst.width(), dst.height());
  inPieces(dst.height(), pieces, [&](int, int y0, int y1) { rows(y0, y1); });
}

// Which order does less work: the first pass filters every source row (or
// column) into the target's other size, the second only target rows. For a
// uniform scale both orders do the same number of multiply-adds; the
// vertical kernels need fewer instructions per tap, but re-read each source
// row from cache for several output rows, and on photos both orders measure
// the same. Then the horizontal pass goes first: it reads the source once,
// in order, and translucent rows need only a row-sized premultiply buffer
// there instead of a ring of premultiplied source rows. The vertical pass
// goes first when that saves a clear margin, as when a narrow picture is
// stretched wide or a tall one squashed flat.
constexpr double verticalFirstMargin = 0.8;

// Translucent rows taken vertical-first are premultiplied into a ring of
// source rows, as many as the vertical filter has taps, on each thread: for
// a picture squashed nearly flat that is every row at twice the picture's
// size, per thread. The vertical pass goes first only while that ring stays
// within the larger of this and half the picture's own size, so that both
// threads together never hold more than the picture again.
constexpr double verticalFirstRingBytes = 64.0 * (1 << 20);

bool preferVerticalFirst(int srcW, int srcH, int width, int height) {
  // Tap counts grow with the shrink factor; estimate them without building
  // the tables.
  const double tx = std::min(static_cast<double>(srcW),
                             6.0 * std::max(1.0, static_cast<double>(srcW) / width));
  const double ty = std::min(static_cast<double>(srcH),
                             6.0 * std::max(1.0, static_cast<double>(srcH) / height));
  const double hFirst = static_cast<double>(srcH) * width * tx +
                        static_cast<double>(height) * width * ty;
  const double vFirst = static_cast<double>(height) * srcW * ty +
                        static_cast<double>(height) * width * tx;
  const double ringBytes = ty * srcW * 4 * sizeof(std::int16_t);
  const double pictureBytes = static_cast<double>(srcW) * srcH * 4;
  if (ringBytes > std::max(verticalFirstRingBytes, pictureBytes / 2)) return false;
  return vFirst < verticalFirstMargin * hFirst;
}

Image resizeRows(const ImageView& src, int width, int height, const ResampleKernels& kernels,
                 PassOrder order, ResizeThreads threads, const ResizeRowHooks* hooks,
                 const StripLimits& strips) {
  if (src.empty() || width < 0 || height < 0 || (width == 0 && height == 0)) return Image();
  if (width == 0) width = derivedSide(src.width(), height, src.height());
  if (height == 0) height = derivedSide(src.height(), width, src.width());
  if (width == src.width() && height == src.height()) {
    if (hooks != nullptr) hooks->waitForRows(src.height());
    Image copy = Image::uninitialized(width, height);
    std::memcpy(copy.data(), src.data(), copy.byteSize());
    if (hooks != nullptr) {
      for (int y = 0; y < height; ++y) hooks->rowDone(copy.row(y), y);
    }
    return copy;
  }

  if (order == PassOrder::automatic)
    order = preferVerticalFirst(src.width(), src.height(), width, height)
                ? PassOrder::verticalFirst
                : PassOrder::horizontalFirst;
  // Rows are handed on in order, so a pipeline runs on one thread.
  if (hooks != nullptr) threads = ResizeThreads::one;
  // First, so that an absurd size fails before any table is built.
  Image dst = Image::uninitialized(width, height);
  const StripAxis axis = stripAxis(src.width(), src.height(), width, height, strips);
  if (axis != StripAxis::none) {
    resizeByStrips(src, dst, axis, order == PassOrder::verticalFirst, kernels, threads, hooks, strips);
    return dst;
  }
  const FilterTable fx = lanczos3Table(src.width(), width, kernels.hGranule);
  const FilterTable fy = lanczos3Table(src.height(), height, 2);
  if (order == PassOrder::verticalFirst) {
    runRows(src, dst, threads, [&](int y0, int y1) {
      verticalFirstRows(src, dst, fx, fy, kernels, y0, y1, hooks);
    });
  } else {
    runRows(src, dst, threads, [&](int y0, int y1) {
      horizontalFirstRows(src, dst, fx, fy, kernels, y0, y1, hooks);
    });
  }
  return dst;
}

}  // namespace

int rowPieces(ResizeThreads threads, int srcW, int srcH, int width, int height) {
  if (threads == ResizeThreads::one) return 1;
  if (threads == ResizeThreads::two) return std::min(2, height);
  const double work = static_cast<double>(srcW) * srcH + static_cast<double>(width) * height;
  if (work < threadWork) return 1;
  return piecesWithinMemory(piecesFor(height, work, pieceWork),
                            threadRowBytes(srcW, srcH, width, height));
}

double resizeWorkingBytes(int srcW, int srcH, int width, int height) {
  if (srcW <= 0 || srcH <= 0 || width <= 0 || height <= 0) return 0;
  const StripLimits strips;
  const StripAxis axis = stripAxis(srcW, srcH, width, height, strips);
  if (axis != StripAxis::none) {
    return stripWorkingBytes(axis, preferVerticalFirst(srcW, srcH, width, height), srcW, srcH,
                             width, height, 2, strips);
  }
  // Two threads' rows: those of more pieces at once fit in the pool's own
  // allowance (see piecesWithinMemory).
  constexpr double threadCount = 2;
  const double tx = tapsFor(srcW, width);
  const double ty = tapsFor(srcH, height);
  // Each table is built through a scratch copy of its weights.
  const double tables = (static_cast<double>(width) * tx + static_cast<double>(height) * ty) * 2 +
                        std::max(static_cast<double>(width) * tx, static_cast<double>(height) * ty) * 2 +
                        (static_cast<double>(width) + height) * 16;
  return tables + threadCount * threadRowBytes(srcW, srcH, width, height);
}

double threadRowBytes(int srcW, int srcH, int width, int height) {
  const double tx = tapsFor(srcW, width);
  const double ty = tapsFor(srcH, height);
  constexpr double midPixelBytes = 4 * sizeof(std::int16_t);
  const double paddedW = std::max(static_cast<double>(srcW), tx);
  if (preferVerticalFirst(srcW, srcH, width, height)) {
    return paddedW * midPixelBytes + srcW * (4 + midPixelBytes) + srcH +
           std::min(ty, static_cast<double>(srcH)) * srcW * midPixelBytes;
  }
  return std::min(ty, static_cast<double>(srcH)) * width * midPixelBytes +
         width * midPixelBytes + paddedW * midPixelBytes;
}

Image resizeWith(const Image& src, int width, int height, const ResampleKernels& kernels,
                 PassOrder order, ResizeThreads threads, const StripLimits& strips) {
  return resizeRows(ImageView(src), width, height, kernels, order, threads, nullptr, strips);
}

const ResampleKernels& bestKernels() {
  static const ResampleKernels& best = []() -> const ResampleKernels& {
    if (const ResampleKernels* k = avx2Kernels()) return *k;
    if (const ResampleKernels* k = sse2Kernels()) return *k;
    return portableKernels();
  }();
  return best;
}

Image resize(const Image& src, int width, int height) {
  return resizeWith(src, width, height, bestKernels());
}

Image resizeAsRowsArriveWith(const ImageView& src, int width, int height, const ResizeRowHooks& hooks,
                             const StripLimits& strips) {
  return resizeRows(src, width, height, bestKernels(), PassOrder::automatic, ResizeThreads::one,
                    &hooks, strips);
}

Image resizeAsRowsArrive(const ImageView& src, int width, int height, const ResizeRowHooks& hooks) {
  return resizeAsRowsArriveWith(src, width, height, hooks, StripLimits());
}

}  // namespace tovi
