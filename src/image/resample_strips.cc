// Strips of taps along the one axis whose table would be too large (see
// resample_strips.h). Four routines, one per axis and pass order:
//
//   rows in strips, horizontal pass first: each source row goes through the
//     horizontal table as in resample.cc; a strip of those rows is added to
//     the sums of the output rows whose windows meet it;
//   rows in strips, vertical pass first: a strip of source rows is added to
//     the sums of the output rows (whole source width) whose windows meet
//     it; a finished row is rounded to mid and goes through the horizontal
//     table;
//   columns in strips, vertical pass first: for every output row, the
//     vertical table over the strip's columns gives mid samples, added to the
//     sums of the output columns whose windows meet the strip;
//   columns in strips, horizontal pass first: every source row's part in the
//     strip is added to the sums of the output columns whose windows meet
//     it; finished columns are rounded to mid and go through the vertical
//     table.
//
// Every sum holds exactly what one call over the whole window would have
// accumulated, and is rounded the way that call rounds, so the bytes are
// those of resample.cc's whole tables. Opaque source rows are summed
// straight from their bytes, others premultiplied; the two give the same
// mid sample (an opaque pixel's mid value is its byte times 64, and the
// shifts differ by those 6 bits), so a sum begun on bytes is multiplied by
// 64 where it meets a premultiplied strip.
#include "image/resample_strips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "image/lanczos_filter.h"
#include "image/two_halves.h"
#include "image/work_pool.h"

namespace tovi {

namespace {

// Below this much work (source plus destination pixels) a second thread
// costs more than it saves; a strip's rows are held per thread, so these
// huge resizes stop at two.
constexpr double twoThreadPixels = 1 << 20;

// Whether a resize of src into dst goes in two halves on two threads: asked
// for, or large enough work on a machine with a second core.
bool splitsResize(ResizeThreads threads, const ImageView& src, const Image& dst) {
  if (threads == ResizeThreads::two) return true;
  if (threads != ResizeThreads::automatic) return false;
  const double work = static_cast<double>(src.width()) * src.height() +
                      static_cast<double>(dst.width()) * dst.height();
  return work >= twoThreadPixels && usableCores() >= 2;
}

constexpr double midPixelBytes = 4 * sizeof(std::int16_t);
constexpr double accPixelBytes = 4 * sizeof(std::int32_t);
// What one output position's window and weight cursor take.
constexpr double windowBytes = 2 * sizeof(int) + sizeof(double) + sizeof(WeightCursor);
// The widest granule of any kernel set.
constexpr int widestGranuleTaps = 8;

// Bytes of one axis's table, at the taps tapsFor gives.
double tableBytes(int srcSize, int dstSize) {
  return static_cast<double>(dstSize) * tapsFor(srcSize, dstSize) * sizeof(std::int16_t);
}

// The most windows of an axis that meet one strip of `strip` samples: their
// centres lie within the kernel's support and half a sample of the strip,
// one every `scale` samples.
int windowsPerStrip(int srcSize, int dstSize, int strip) {
  const double scale = static_cast<double>(srcSize) / dstSize;
  const double support = 3.0 * std::max(1.0, scale);
  const double most = std::floor((strip + 2.0 * support + 1.0) / scale) + 2.0;
  return static_cast<int>(std::min(static_cast<double>(dstSize), most));
}

// The most taps of a column strip's table: a window's part in the strip,
// in whole granules.
int stripTapsMost(int srcSize, int dstSize, int strip) {
  const double support = 3.0 * std::max(1.0, static_cast<double>(srcSize) / dstSize);
  const double window = std::min(static_cast<double>(srcSize), std::ceil(2.0 * support) + 2.0);
  const int longest = static_cast<int>(std::min(static_cast<double>(strip), window));
  return (longest + widestGranuleTaps - 1) / widestGranuleTaps * widestGranuleTaps;
}

// The sizes of one strip resize, for planning its memory.
struct Plan {
  StripAxis axis;
  bool verticalFirst;
  int srcW, srcH, width, height;
  int otherTaps;  // taps of the other axis's table

  // Bytes one thread holds for strips of `strip` source samples.
  double bytes(int strip) const {
    const double s = strip;
    const double paddedW = std::max(srcW, otherTaps);
    if (axis == StripAxis::vertical) {
      const double cap = windowsPerStrip(srcH, height, strip);
      const double lists = s * (2 * sizeof(void*) + sizeof(std::int16_t)) + 16;
      if (!verticalFirst) {
        return s * width * midPixelBytes + cap * width * accPixelBytes + paddedW * midPixelBytes +
               lists;
      }
      return s * srcW * midPixelBytes + s + cap * srcW * accPixelBytes + cap +
             paddedW * midPixelBytes + lists;
    }
    const double cap = windowsPerStrip(srcW, width, strip);
    const double taps = stripTapsMost(srcW, width, strip);
    const double span = s + 2 * taps;
    const double table = cap * (taps * sizeof(std::int16_t) + sizeof(int));
    const double lists = static_cast<double>(otherTaps) * sizeof(void*) + srcH;
    if (verticalFirst) {
      const double ring = std::min(otherTaps, srcH);
      return table + span * midPixelBytes * (ring + 2) + span * 4 + height * cap * accPixelBytes +
             ring * 4 + lists;
    }
    return table + span * (midPixelBytes + 4) + srcH * cap * (accPixelBytes + midPixelBytes) +
           cap * midPixelBytes + lists;
  }

  int stripSize() const { return axis == StripAxis::vertical ? srcH : srcW; }
  int outputs() const { return axis == StripAxis::vertical ? height : width; }

  // The longest strip within the limit, at least one sample.
  int strip(const StripLimits& limits) const {
    int lo = 1, hi = stripSize();
    if (bytes(hi) <= limits.stripBytes) return hi;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (bytes(mid) <= limits.stripBytes) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  }
};

template <typename T>
std::unique_ptr<T[]> zeroedArray(std::size_t n) {
  return std::make_unique<T[]>(n);  // value-initialised: zeros
}

// The int32 sums of `lines` lines for a run of output positions on the
// strip axis, each line holding `slots` positions of four channels. Slot of
// position i: i - base, moved down as positions finish.
class Sums {
 public:
  Sums(int lines, int slots, int base)
      : lines_(lines),
        slots_(slots),
        base_(base),
        data_(zeroedArray<std::int32_t>(size(lines, slots))) {}

  std::int32_t* at(int line, int position) {
    return data_.get() + (static_cast<std::size_t>(line) * slots_ + (position - base_)) * 4;
  }
  // Makes room for positions live .. end-1 (end - live <= slots), moving
  // the live ones down, and zeroes those from `fresh` on.
  void reserve(int live, int fresh, int end) {
    if (end - base_ > slots_) {
      for (int l = 0; l < lines_; ++l)
        std::memmove(at(l, base_), at(l, live), static_cast<std::size_t>(fresh - live) * 16);
      base_ = live;
    }
    for (int l = 0; l < lines_; ++l)
      std::memset(at(l, fresh), 0, static_cast<std::size_t>(end - fresh) * 16);
  }

 private:
  static std::size_t size(int lines, int slots) {
    return static_cast<std::size_t>(lines) * static_cast<std::size_t>(slots) * 4;
  }
  int lines_;
  int slots_;
  int base_;
  std::unique_ptr<std::int32_t[]> data_;
};

// The windows of output positions first .. last-1 on the strip axis, with
// how far each one's weights have been made.
struct StripWindows {
  Lanczos3Windows windows;
  std::vector<WeightCursor> cursors;

  StripWindows(int srcSize, int dstSize, int first, int last)
      : windows(srcSize, dstSize, first, last), cursors(static_cast<std::size_t>(last - first)) {}

  int first() const { return windows.first(); }
  int last() const { return windows.last(); }
  int lo(int i) const { return windows.lo(i); }
  int hi(int i) const { return windows.hi(i); }
  // Window i's weights over source samples a .. b-1, which continue where
  // the last call for it stopped.
  void weights(int i, int a, int b, std::int16_t* out) {
    WeightCursor& c = cursors[static_cast<std::size_t>(i - first())];
    windows.weights(i, c, b - a, out);
  }
};

// Walks the strips of the windows' source range and the positions each
// strip opens, meets and finishes: positions done .. open-1 meet the
// current strip, those below `finished` after it are complete.
struct StripWalk {
  const StripWindows& w;
  int strip;
  int most;            // windowsPerStrip: the most that meet one strip
  int s0 = 0, s1 = 0;  // current strip: source samples s0 .. s1-1
  int done = 0;        // positions below are finished
  int opened = 0;      // positions below have been opened
  int fresh = 0;       // positions fresh .. opened-1 opened by this strip
  int end = 0;

  StripWalk(const StripWindows& windows, int stripSize, int mostWindows)
      : w(windows),
        strip(stripSize),
        most(mostWindows),
        done(w.first()),
        opened(w.first()),
        fresh(w.first()) {
    s1 = w.first() < w.last() ? w.lo(w.first()) : 0;
    end = w.first() < w.last() ? w.hi(w.last() - 1) : 0;
  }

  // Moves to the next strip; false after the last.
  bool next() {
    while (done < opened && w.hi(done) <= s1) ++done;
    if (s1 >= end) return false;
    s0 = s1;
    s1 = std::min(s0 + strip, end);
    fresh = opened;
    while (opened < w.last() && w.lo(opened) < s1) ++opened;
    // The sums have room for this many windows at once.
    if (opened - done > most) throw std::logic_error("resize: more windows meet a strip than planned");
    return true;
  }
  // The positions the current strip completes: done .. finishing()-1.
  int finishing() const {
    int i = done;
    while (i < opened && w.hi(i) <= s1) ++i;
    return i;
  }
};

// A column strip's table over positions done .. opened-1 of a walk: each
// one's part of the strip, its weights and start relative to `base`; the
// kernels read `span` samples from base. Starts slide left where a padded
// window would pass the picture's edge, as lanczos3Table's do.
struct StripTable {
  FilterTable table;
  int base = 0;
  int span = 0;

  // Room for every strip's table at once, so that it never grows by a
  // second copy.
  StripTable(int positions, int taps) {
    table.start.reserve(static_cast<std::size_t>(positions));
    table.weights.reserve(static_cast<std::size_t>(positions) * static_cast<std::size_t>(taps));
  }

  void build(StripWindows& w, const StripWalk& walk, int srcSize, int granule) {
    const int count = walk.opened - walk.done;
    int longest = 1;
    for (int i = walk.done; i < walk.opened; ++i)
      longest = std::max(longest, std::min(w.hi(i), walk.s1) - std::max(w.lo(i), walk.s0));
    const int taps = (longest + granule - 1) / granule * granule;
    table.taps = taps;
    table.start.resize(static_cast<std::size_t>(count));
    table.weights.assign(static_cast<std::size_t>(count) * taps, 0);
    base = srcSize;
    int spanEnd = 0;
    for (int j = 0; j < count; ++j) {
      const int i = walk.done + j;
      const int a = std::max(w.lo(i), walk.s0);
      const int b = std::min(w.hi(i), walk.s1);
      const int s = taps <= srcSize ? std::min(a, srcSize - taps) : 0;
      table.start[static_cast<std::size_t>(j)] = s;
      w.weights(i, a, b, table.weights.data() + static_cast<std::size_t>(j) * taps + (a - s));
      base = std::min(base, s);
      spanEnd = std::max(spanEnd, s + taps);
    }
    for (int& s : table.start) s -= base;
    span = spanEnd - base;
  }
};

// One vertical strip's weights and rows for window i: rows a .. b-1 of
// the strip, padded to an even count with a zero weight.
template <typename Row, typename RowAt>
int stripRows(StripWindows& w, int i, int a, int b, std::vector<std::int16_t>& weights,
              std::vector<const Row*>& rows, RowAt rowAt) {
  int n = b - a;
  if (weights.size() < static_cast<std::size_t>(n + 1)) weights.resize(static_cast<std::size_t>(n + 1));
  if (rows.size() < static_cast<std::size_t>(n + 1)) rows.resize(static_cast<std::size_t>(n + 1));
  w.weights(i, a, b, weights.data());
  for (int t = 0; t < n; ++t) rows[static_cast<std::size_t>(t)] = rowAt(a + t);
  if (n % 2 != 0) {
    weights[static_cast<std::size_t>(n)] = 0;
    rows[static_cast<std::size_t>(n)] = rows[static_cast<std::size_t>(n - 1)];
    ++n;
  }
  return n;
}

void sumsToMid(const std::int32_t* acc, std::size_t n, int shift, std::int16_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = accToMid(acc[i], shift);
}

void sumsToRgba(const std::int32_t* acc, int pixels, std::uint8_t* out) {
  for (int x = 0; x < pixels; ++x) accToRgba(acc + 4 * x, out + 4 * x);
}

// Rows in strips, horizontal pass first, for output rows w.first() ..
// w.last()-1.
void rowStripsHorizontalFirst(const ImageView& src, Image& dst, const FilterTable& fx,
                              StripWindows& w, const ResampleKernels& k, int strip,
                              const ResizeRowHooks* hooks) {
  const int width = dst.width();
  const int srcW = src.width();
  const std::size_t rowLength = static_cast<std::size_t>(width) * 4;
  const int slots = windowsPerStrip(src.height(), dst.height(), strip);
  const auto ring = std::make_unique_for_overwrite<std::int16_t[]>(rowLength * strip);
  std::vector<std::unique_ptr<std::int32_t[]>> acc(static_cast<std::size_t>(slots));
  for (auto& a : acc) a = zeroedArray<std::int32_t>(rowLength);
  const auto accAt = [&](int y) { return acc[static_cast<std::size_t>(y % slots)].get(); };
  const int paddedW = std::max(srcW, fx.taps);
  std::unique_ptr<std::int16_t[]> premultiplied;
  const bool bytesDirect = fx.taps <= srcW;
  std::vector<std::int16_t> weights;
  std::vector<const std::int16_t*> rows;
  StripWalk walk(w, strip, slots);
  while (walk.next()) {
    if (hooks != nullptr) hooks->waitForRows(walk.s1);
    for (int r = walk.s0; r < walk.s1; ++r) {
      const std::uint8_t* row = src.row(r);
      std::int16_t* out = ring.get() + rowLength * static_cast<std::size_t>(r - walk.s0);
      if (bytesDirect && k.rowOpaque(row, srcW)) {
        k.h8ToMid(row, fx, width, out);
      } else {
        if (!premultiplied) premultiplied = zeroedArray<std::int16_t>(static_cast<std::size_t>(paddedW) * 4);
        k.premultiply(row, srcW, premultiplied.get());
        k.hMidToMid(premultiplied.get(), fx, width, out);
      }
    }
    for (int y = walk.fresh; y < walk.opened; ++y) std::memset(accAt(y), 0, rowLength * 4);
    const auto rowAt = [&](int r) -> const std::int16_t* {
      return ring.get() + rowLength * static_cast<std::size_t>(r - walk.s0);
    };
    for (int y = walk.done; y < walk.opened; ++y) {
      const int n = stripRows(w, y, std::max(w.lo(y), walk.s0), std::min(w.hi(y), walk.s1), weights,
                              rows, rowAt);
      k.vMidAdd(rows.data(), weights.data(), n, width, accAt(y));
    }
    for (int y = walk.done, end = walk.finishing(); y < end; ++y) {
      sumsToRgba(accAt(y), width, dst.row(y));
      if (hooks != nullptr) hooks->rowDone(dst.row(y), y);
    }
  }
}

// Rows in strips, vertical pass first, for output rows w.first() ..
// w.last()-1.
void rowStripsVerticalFirst(const ImageView& src, Image& dst, const FilterTable& fx,
                            StripWindows& w, const ResampleKernels& k, int strip,
                            const ResizeRowHooks* hooks) {
  const int width = dst.width();
  const int srcW = src.width();
  const std::size_t rowLength = static_cast<std::size_t>(srcW) * 4;
  const int slots = windowsPerStrip(src.height(), dst.height(), strip);
  std::vector<std::unique_ptr<std::int32_t[]>> acc(static_cast<std::size_t>(slots));
  for (auto& a : acc) a = zeroedArray<std::int32_t>(rowLength);
  // Whether a slot's sums are of bytes (else of premultiplied mid samples).
  std::vector<char> ofBytes(static_cast<std::size_t>(slots), 1);
  const auto slotOf = [&](int y) { return static_cast<std::size_t>(y % slots); };
  const int paddedW = std::max(srcW, fx.taps);
  const auto mid = zeroedArray<std::int16_t>(static_cast<std::size_t>(paddedW) * 4);
  std::unique_ptr<std::int16_t[]> premultiplied;  // the strip's rows, made on first need
  std::vector<std::int16_t> weights;
  std::vector<const std::int16_t*> rowsMid;
  std::vector<const std::uint8_t*> rows8;
  StripWalk walk(w, strip, slots);
  while (walk.next()) {
    if (hooks != nullptr) hooks->waitForRows(walk.s1);
    bool opaque = true;
    for (int r = walk.s0; r < walk.s1 && opaque; ++r) opaque = k.rowOpaque(src.row(r), srcW);
    bool premultipliedReady = false;
    const auto premultiplyStrip = [&] {
      if (premultipliedReady) return;
      if (!premultiplied) {
        premultiplied = std::make_unique_for_overwrite<std::int16_t[]>(rowLength * strip);
      }
      for (int r = walk.s0; r < walk.s1; ++r)
        k.premultiply(src.row(r), srcW, premultiplied.get() + rowLength * static_cast<std::size_t>(r - walk.s0));
      premultipliedReady = true;
    };
    for (int y = walk.fresh; y < walk.opened; ++y) {
      std::memset(acc[slotOf(y)].get(), 0, rowLength * 4);
      ofBytes[slotOf(y)] = 1;
    }
    const auto byteRow = [&](int r) -> const std::uint8_t* { return src.row(r); };
    const auto midRow = [&](int r) -> const std::int16_t* {
      return premultiplied.get() + rowLength * static_cast<std::size_t>(r - walk.s0);
    };
    for (int y = walk.done; y < walk.opened; ++y) {
      std::int32_t* sums = acc[slotOf(y)].get();
      const int a = std::max(w.lo(y), walk.s0);
      const int b = std::min(w.hi(y), walk.s1);
      if (opaque && ofBytes[slotOf(y)]) {
        const int n = stripRows(w, y, a, b, weights, rows8, byteRow);
        k.v8Add(rows8.data(), weights.data(), n, srcW, sums);
        continue;
      }
      premultiplyStrip();
      if (ofBytes[slotOf(y)]) {
        for (std::size_t i = 0; i < rowLength; ++i) sums[i] *= 64;
        ofBytes[slotOf(y)] = 0;
      }
      const int n = stripRows(w, y, a, b, weights, rowsMid, midRow);
      k.vMidAdd(rowsMid.data(), weights.data(), n, srcW, sums);
    }
    for (int y = walk.done, end = walk.finishing(); y < end; ++y) {
      sumsToMid(acc[slotOf(y)].get(), rowLength, ofBytes[slotOf(y)] ? shift8ToMid : shiftMidToMid,
                mid.get());
      k.hMidToRgba(mid.get(), fx, width, dst.row(y));
      if (hooks != nullptr) hooks->rowDone(dst.row(y), y);
    }
  }
}

// Columns in strips, vertical pass first, for output columns w.first() ..
// w.last()-1.
void columnStripsVerticalFirst(const ImageView& src, Image& dst, const FilterTable& fy,
                               StripWindows& w, const ResampleKernels& k, int strip) {
  const int height = dst.height();
  const int srcW = src.width();
  const int srcH = src.height();
  const int slots = windowsPerStrip(srcW, dst.width(), strip);
  Sums sums(height, slots, w.first());
  std::vector<signed char> opaque(static_cast<std::size_t>(srcH), -1);
  const auto rowOpaque = [&](int r) {
    signed char& o = opaque[static_cast<std::size_t>(r)];
    if (o < 0) o = k.rowOpaque(src.row(r), srcW) ? 1 : 0;
    return o == 1;
  };
  // Premultiplied rows over the strip's span, by row number modulo the
  // ring size, made on first need in each strip.
  const int ringRows = std::min(fy.taps, srcH);
  const int tapsMost = stripTapsMost(srcW, dst.width(), strip);
  const std::size_t spanMost = (static_cast<std::size_t>(strip) + 2 * tapsMost) * 4;
  std::vector<std::int16_t> ring;
  std::vector<int> tag(static_cast<std::size_t>(ringRows));
  std::vector<std::int16_t> mid, zeroMid;
  std::vector<std::uint8_t> zeroBytes;
  mid.reserve(spanMost);
  zeroMid.reserve(spanMost);
  zeroBytes.reserve(spanMost);
  std::vector<const std::uint8_t*> rows8(static_cast<std::size_t>(fy.taps));
  std::vector<const std::int16_t*> rowsMid(static_cast<std::size_t>(fy.taps));
  StripTable st(slots, tapsMost);
  StripWalk walk(w, strip, slots);
  while (walk.next()) {
    sums.reserve(walk.done, walk.fresh, walk.opened);
    st.build(w, walk, srcW, k.hGranule);
    const std::size_t span = static_cast<std::size_t>(st.span) * 4;
    const int inside = std::min(st.span, srcW - st.base);  // columns within the picture
    mid.assign(span, 0);
    if (zeroMid.size() < span) zeroMid.assign(span, 0);
    if (zeroBytes.size() < span) zeroBytes.assign(span, 0);
    std::fill(tag.begin(), tag.end(), -1);
    const std::size_t from = static_cast<std::size_t>(st.base) * 4;
    for (int y = 0; y < height; ++y) {
      const int first = fy.start[static_cast<std::size_t>(y)];
      const int end = std::min(first + fy.taps, srcH);
      bool allOpaque = true;
      for (int r = first; r < end && allOpaque; ++r) allOpaque = rowOpaque(r);
      if (allOpaque) {
        for (int t = 0; t < fy.taps; ++t)
          rows8[t] = first + t < srcH ? src.row(first + t) + from : zeroBytes.data();
        k.v8ToMid(rows8.data(), fy.weightsAt(y), fy.taps, inside, mid.data());
      } else {
        if (ring.empty()) ring.reserve(spanMost * ringRows);
        if (ring.size() < span * ringRows) ring.resize(span * ringRows);
        for (int t = 0; t < fy.taps; ++t) {
          const int r = first + t;
          if (r >= srcH) {
            rowsMid[t] = zeroMid.data();
            continue;
          }
          std::int16_t* slot = ring.data() + span * static_cast<std::size_t>(r % ringRows);
          int& held = tag[static_cast<std::size_t>(r % ringRows)];
          if (held != r) k.premultiply(src.row(r) + from, inside, slot);
          held = r;
          rowsMid[t] = slot;
        }
        k.vMidToMid(rowsMid.data(), fy.weightsAt(y), fy.taps, inside, mid.data());
      }
      k.hMidAdd(mid.data(), st.table, walk.opened - walk.done, sums.at(y, walk.done));
    }
    const int finishing = walk.finishing();
    for (int y = 0; y < height; ++y) {
      sumsToRgba(sums.at(y, walk.done), finishing - walk.done,
                 dst.row(y) + 4 * static_cast<std::size_t>(walk.done));
    }
  }
}

// Columns in strips, horizontal pass first, for output columns w.first()
// .. w.last()-1.
void columnStripsHorizontalFirst(const ImageView& src, Image& dst, const FilterTable& fy,
                                 StripWindows& w, const ResampleKernels& k, int strip) {
  const int height = dst.height();
  const int srcW = src.width();
  const int srcH = src.height();
  const int slots = windowsPerStrip(srcW, dst.width(), strip);
  Sums sums(srcH, slots, w.first());
  std::vector<char> opaque(static_cast<std::size_t>(srcH));
  for (int r = 0; r < srcH; ++r) opaque[static_cast<std::size_t>(r)] = k.rowOpaque(src.row(r), srcW);
  // Finished columns as mid samples, one line per source row.
  const std::size_t line = static_cast<std::size_t>(slots) * 4;
  const auto finished = std::make_unique_for_overwrite<std::int16_t[]>(line * srcH);
  const auto zeroMid = zeroedArray<std::int16_t>(line);
  const int tapsMost = stripTapsMost(srcW, dst.width(), strip);
  const std::size_t spanMost = (static_cast<std::size_t>(strip) + 2 * tapsMost) * 4;
  std::vector<std::int16_t> segment;
  std::vector<std::uint8_t> segmentBytes;
  segment.reserve(spanMost);
  segmentBytes.reserve(spanMost);
  std::vector<const std::int16_t*> rows(static_cast<std::size_t>(fy.taps));
  StripTable st(slots, tapsMost);
  StripWalk walk(w, strip, slots);
  while (walk.next()) {
    sums.reserve(walk.done, walk.fresh, walk.opened);
    st.build(w, walk, srcW, k.hGranule);
    const int count = walk.opened - walk.done;
    const std::size_t from = static_cast<std::size_t>(st.base) * 4;
    const int inside = std::min(st.span, srcW - st.base);
    for (int r = 0; r < srcH; ++r) {
      const std::uint8_t* row = src.row(r);
      if (opaque[static_cast<std::size_t>(r)]) {
        const std::uint8_t* p = row + from;
        if (inside < st.span) {  // a table wider than the picture
          segmentBytes.assign(static_cast<std::size_t>(st.span) * 4, 0);
          std::memcpy(segmentBytes.data(), p, static_cast<std::size_t>(inside) * 4);
          p = segmentBytes.data();
        }
        k.h8Add(p, st.table, count, sums.at(r, walk.done));
      } else {
        segment.assign(static_cast<std::size_t>(st.span) * 4, 0);
        k.premultiply(row + from, inside, segment.data());
        k.hMidAdd(segment.data(), st.table, count, sums.at(r, walk.done));
      }
    }
    const int done = walk.finishing() - walk.done;
    if (done == 0) continue;
    const std::size_t n = static_cast<std::size_t>(done) * 4;
    for (int r = 0; r < srcH; ++r) {
      sumsToMid(sums.at(r, walk.done), n, opaque[static_cast<std::size_t>(r)] ? shift8ToMid : shiftMidToMid,
                finished.get() + line * static_cast<std::size_t>(r));
    }
    for (int y = 0; y < height; ++y) {
      const int first = fy.start[static_cast<std::size_t>(y)];
      for (int t = 0; t < fy.taps; ++t)
        rows[t] = first + t < srcH ? finished.get() + line * static_cast<std::size_t>(first + t) : zeroMid.get();
      k.vMidToRgba(rows.data(), fy.weightsAt(y), fy.taps, done,
                   dst.row(y) + 4 * static_cast<std::size_t>(walk.done));
    }
  }
}

}  // namespace

double tapsFor(int srcSize, int dstSize) {
  const double widened = 6.0 * std::max(1.0, static_cast<double>(srcSize) / dstSize) + 8;
  return std::min(static_cast<double>(srcSize) + 8, widened);
}

StripAxis stripAxis(int srcW, int srcH, int width, int height, const StripLimits& limits) {
  if (srcW <= 0 || srcH <= 0 || width <= 0 || height <= 0) return StripAxis::none;
  const double h = tableBytes(srcW, width);
  const double v = tableBytes(srcH, height);
  if (std::max(h, v) <= limits.tableBytes) return StripAxis::none;
  return h >= v ? StripAxis::horizontal : StripAxis::vertical;
}

double stripWorkingBytes(StripAxis axis, bool verticalFirst, int srcW, int srcH, int width,
                         int height, int threads, const StripLimits& limits) {
  const bool columns = axis == StripAxis::horizontal;
  const double otherTaps = columns ? tapsFor(srcH, height) : tapsFor(srcW, width);
  const double otherOutputs = columns ? height : width;
  const Plan plan{axis, verticalFirst, srcW, srcH, width, height, static_cast<int>(otherTaps)};
  // The other table is built through a scratch copy of its weights.
  const double table = otherOutputs * otherTaps * sizeof(std::int16_t) * 2 + otherOutputs * 16;
  return table + plan.outputs() * windowBytes + threads * plan.bytes(plan.strip(limits));
}

void resizeByStrips(const ImageView& src, Image& dst, StripAxis axis, bool verticalFirst,
                    const ResampleKernels& kernels, ResizeThreads threads,
                    const ResizeRowHooks* hooks, const StripLimits& limits) {
  const bool columns = axis == StripAxis::horizontal;
  const FilterTable other = columns ? lanczos3Table(src.height(), dst.height(), 2)
                                    : lanczos3Table(src.width(), dst.width(), kernels.hGranule);
  const Plan plan{axis, verticalFirst, src.width(), src.height(), dst.width(), dst.height(), other.taps};
  const int strip = plan.strip(limits);
  const int outputs = plan.outputs();
  const int srcSize = plan.stripSize();

  const auto part = [&](int first, int last) {
    StripWindows w(srcSize, outputs, first, last);
    if (!columns && !verticalFirst) {
      rowStripsHorizontalFirst(src, dst, other, w, kernels, strip, hooks);
    } else if (!columns) {
      rowStripsVerticalFirst(src, dst, other, w, kernels, strip, hooks);
    } else {
      // Every output row needs every source row.
      if (hooks != nullptr) hooks->waitForRows(src.height());
      if (verticalFirst) {
        columnStripsVerticalFirst(src, dst, other, w, kernels, strip);
      } else {
        columnStripsHorizontalFirst(src, dst, other, w, kernels, strip);
      }
      if (hooks != nullptr) {
        for (int y = 0; y < dst.height(); ++y) hooks->rowDone(dst.row(y), y);
      }
    }
  };

  // Output rows or columns are handed on in order, so a pipeline runs on
  // one thread.
  inTwoHalves(outputs, hooks == nullptr && splitsResize(threads, src, dst), part);
}

}  // namespace tovi
