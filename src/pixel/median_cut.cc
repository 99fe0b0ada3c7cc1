#include "pixel/median_cut.h"

#include <algorithm>
#include <array>
#include <memory>

#include "image/work_pool.h"

namespace tovi {

namespace {

// One distinct colour and how many pixels have it.
struct Entry {
  std::array<std::uint8_t, 3> colour;
  std::uint32_t count;
};

// Pixel count, and per channel the sums of values and of squares. Every
// term is an integer and every sum below 2^53, so the doubles are exact
// whatever the order of summing: a half's moments are its parent's less
// the other half's.
struct Moments {
  double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
};

struct Box {
  std::size_t begin, end;  // range in the entry array
  double error;            // squared error of its pixels around its mean, all channels
  int channel;             // the channel of largest variance, where it is cut
  Moments moments;
  // Once its cut is found: the entries from `mid` on are the upper half,
  // and `lower` the moments of the lower one.
  bool cutFound = false;
  std::size_t mid = 0;
  Moments lower;
};

// Sorts keys on their low `bits` bits (a multiple of 8) by byte-wide
// counting passes, through `tmp` (as long as the range).
void radixSort(std::uint32_t* keys, std::uint32_t* tmp, std::size_t n, int bits) {
  std::uint32_t* from = keys;
  std::uint32_t* to = tmp;
  for (int shift = 0; shift < bits; shift += 8) {
    std::size_t count[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + n, keys);
}

// Appends the distinct keys of a sorted range with their counts.
void appendDistinct(const std::uint32_t* keys, std::size_t n, std::vector<Entry>& into) {
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && keys[j] == keys[i]) ++j;
    const std::uint32_t k = keys[i];
    into.push_back({{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
                     static_cast<std::uint8_t>(k)},
                    static_cast<std::uint32_t>(j - i)});
    i = j;
  }
}

// The distinct 24-bit keys in ascending order with their counts. Many keys
// go on the cores: spread by their top byte (red) in pieces, then each
// run of reds sorted on the rest and counted on its own.
std::vector<Entry> distinctColours(std::vector<std::uint32_t>& keys) {
  const std::size_t n = keys.size();
  std::unique_ptr<std::uint32_t[]> tmp(new std::uint32_t[n]);
  std::vector<Entry> entries;
  constexpr std::size_t piecesFrom = 65536;
  const int pieces = n < piecesFrom ? 1 : piecesFor(256, static_cast<double>(n), 8192);
  if (pieces <= 1) {
    radixSort(keys.data(), tmp.get(), n, 24);
    appendDistinct(keys.data(), n, entries);
    return entries;
  }
  const int count = static_cast<int>(n);
  std::vector<std::size_t> reds(static_cast<std::size_t>(pieces) * 256, 0);
  inPieces(count, pieces, [&](int piece, int begin, int end) {
    std::size_t* c = reds.data() + static_cast<std::size_t>(piece) * 256;
    for (int i = begin; i < end; ++i) ++c[keys[static_cast<std::size_t>(i)] >> 16];
  });
  // Where each piece's keys of each red go: reds in order, pieces in order
  // within a red.
  std::vector<std::size_t> redStart(257, 0);
  std::size_t at = 0;
  for (int r = 0; r < 256; ++r) {
    redStart[static_cast<std::size_t>(r)] = at;
    for (int piece = 0; piece < pieces; ++piece) {
      std::size_t& c = reds[static_cast<std::size_t>(piece) * 256 + static_cast<std::size_t>(r)];
      const std::size_t keysHere = c;
      c = at;
      at += keysHere;
    }
  }
  redStart[256] = at;
  inPieces(count, pieces, [&](int piece, int begin, int end) {
    std::size_t* place = reds.data() + static_cast<std::size_t>(piece) * 256;
    for (int i = begin; i < end; ++i) {
      const std::uint32_t k = keys[static_cast<std::size_t>(i)];
      tmp[place[k >> 16]++] = k;
    }
  });
  std::vector<std::vector<Entry>> found(static_cast<std::size_t>(pieces));
  inPieces(256, pieces, [&](int piece, int r0, int r1) {
    const std::size_t begin = redStart[static_cast<std::size_t>(r0)];
    const std::size_t end = redStart[static_cast<std::size_t>(r1)];
    for (int r = r0; r < r1; ++r) {
      const std::size_t b = redStart[static_cast<std::size_t>(r)], e = redStart[static_cast<std::size_t>(r) + 1];
      radixSort(tmp.get() + b, keys.data() + b, e - b, 16);
    }
    appendDistinct(tmp.get() + begin, end - begin, found[static_cast<std::size_t>(piece)]);
  });
  std::size_t total = 0;
  for (const auto& part : found) total += part.size();
  entries.reserve(total);
  for (const auto& part : found) entries.insert(entries.end(), part.begin(), part.end());
  return entries;
}

// Moments over the box's pixels, exact in a double (fewer than 2^30 pixels
// of 255^2).
Moments momentsOf(const std::vector<Entry>& entries, std::size_t begin, std::size_t end) {
  Moments m;
  for (std::size_t i = begin; i < end; ++i) {
    const Entry& e = entries[i];
    m.n += e.count;
    for (int c = 0; c < 3; ++c) {
      const double v = e.colour[c];
      m.s[c] += v * e.count;
      m.q[c] += v * v * e.count;
    }
  }
  return m;
}

// The box's channel and error from its moments.
void measure(Box& box) {
  const Moments& m = box.moments;
  double var[3];
  for (int c = 0; c < 3; ++c) var[c] = m.q[c] - m.s[c] * m.s[c] / m.n;
  box.channel = static_cast<int>(std::max_element(var, var + 3) - var);
  box.error = box.end - box.begin > 1 ? std::max(0.0, var[0] + var[1] + var[2]) : 0;
}

// Per value of one channel: the pixels, and per channel the sums of values
// and of squares, in integers (exact, and quicker to add than doubles).
struct ChannelHistogram {
  std::uint64_t count[256];
  std::uint64_t sum[256][3];
  std::uint64_t squares[256][3];
  int lo, hi;

  void clear() {
    std::fill_n(count, 256, 0);
    std::fill_n(&sum[0][0], 256 * 3, 0);
    std::fill_n(&squares[0][0], 256 * 3, 0);
    lo = 255;
    hi = 0;
  }
  void add(const Entry* e, const Entry* end, int ch) {
    for (; e != end; ++e) {
      const int v = e->colour[ch];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      count[v] += e->count;
      for (int c = 0; c < 3; ++c) {
        const std::uint64_t value = e->colour[c];
        sum[v][c] += value * e->count;
        squares[v][c] += value * value * e->count;
      }
    }
  }
  void merge(const ChannelHistogram& o) {
    for (int v = o.lo; v <= o.hi; ++v) {
      count[v] += o.count[v];
      for (int c = 0; c < 3; ++c) {
        sum[v][c] += o.sum[v][c];
        squares[v][c] += o.squares[v][c];
      }
    }
    lo = std::min(lo, o.lo);
    hi = std::max(hi, o.hi);
  }
};

// Boxes of at least this many colours are measured and cut in pieces on
// the cores; the first cuts of a photo's palette see all of its colours.
constexpr std::size_t piecesFrom = 32768;
constexpr double entriesPerPiece = 16384;

int piecesOfBox(const Box& box) {
  const std::size_t size = box.end - box.begin;
  return size < piecesFrom ? 1
                           : piecesFor(static_cast<int>(size), static_cast<double>(size), entriesPerPiece);
}

// The value t of the box's channel that splits it into colours <= t and
// > t with the least squared error left in the two halves (the largest
// |S_low|^2 / n_low + |S_high|^2 / n_high), and the moments of the colours
// <= t.
int bestCut(const std::vector<Entry>& entries, const Box& box, int pieces, Moments& lower,
            std::vector<ChannelHistogram>& scratch) {
  const int ch = box.channel;
  if (scratch.size() < static_cast<std::size_t>(pieces)) scratch.resize(static_cast<std::size_t>(pieces));
  inPieces(static_cast<int>(box.end - box.begin), pieces, [&](int piece, int begin, int end) {
    ChannelHistogram& h = scratch[static_cast<std::size_t>(piece)];
    h.clear();
    h.add(entries.data() + box.begin + begin, entries.data() + box.begin + end, ch);
  });
  ChannelHistogram& h = scratch[0];
  for (int piece = 1; piece < pieces; ++piece) h.merge(scratch[static_cast<std::size_t>(piece)]);
  const int lo = h.lo, hi = h.hi;
  const double n = box.moments.n;
  const double* total = box.moments.s;
  int cut = lo;
  double best = -1, nLow = 0, low[3] = {0, 0, 0};
  for (int v = lo; v < hi; ++v) {
    nLow += static_cast<double>(h.count[v]);
    for (int c = 0; c < 3; ++c) low[c] += static_cast<double>(h.sum[v][c]);
    if (h.count[v] == 0) continue;  // same halves as the previous value
    double a = 0, b = 0;
    for (int c = 0; c < 3; ++c) {
      a += low[c] * low[c];
      b += (total[c] - low[c]) * (total[c] - low[c]);
    }
    const double score = a / nLow + b / (n - nLow);
    if (score > best) {
      best = score;
      cut = v;
    }
  }
  std::uint64_t count = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  for (int v = lo; v <= cut; ++v) {
    count += h.count[v];
    for (int c = 0; c < 3; ++c) {
      sum[c] += h.sum[v][c];
      squares[c] += h.squares[v][c];
    }
  }
  lower.n = static_cast<double>(count);
  for (int c = 0; c < 3; ++c) {
    lower.s[c] = static_cast<double>(sum[c]);
    lower.q[c] = static_cast<double>(squares[c]);
  }
  return cut;
}

// Moves the box's colours whose channel ch is at most `value` before the
// others; returns where the others begin. Which order the colours of a
// half take does not matter: everything made of a box is a sum over it.
// A large box goes in pieces: each counts its lower colours, then copies
// both kinds to their places in `spare` (as large as `entries`), which is
// copied back.
std::size_t partitionBox(std::vector<Entry>& entries, const Box& box, int pieces, int ch, int value,
                         std::vector<Entry>& spare) {
  const auto lowerHalf = [ch, value](const Entry& e) { return e.colour[ch] <= value; };
  const int size = static_cast<int>(box.end - box.begin);
  Entry* const first = entries.data() + box.begin;
  if (pieces <= 1) return static_cast<std::size_t>(std::partition(first, first + size, lowerHalf) - entries.data());
  std::vector<std::size_t> lows(static_cast<std::size_t>(pieces));
  inPieces(size, pieces, [&](int piece, int begin, int end) {
    lows[static_cast<std::size_t>(piece)] =
        static_cast<std::size_t>(std::count_if(first + begin, first + end, lowerHalf));
  });
  // Where each piece's lower and upper colours go: after those of the
  // pieces before it (a piece starts at `begin`, so begin less the lower
  // colours before it are upper ones).
  std::vector<std::size_t> lowAt(static_cast<std::size_t>(pieces) + 1, 0);
  for (std::size_t p = 0; p < lows.size(); ++p) lowAt[p + 1] = lowAt[p] + lows[p];
  const std::size_t totalLow = lowAt.back();
  Entry* const out = spare.data() + box.begin;
  inPieces(size, pieces, [&](int piece, int begin, int end) {
    const std::size_t p = static_cast<std::size_t>(piece);
    Entry* low = out + lowAt[p];
    Entry* high = out + totalLow + (static_cast<std::size_t>(begin) - lowAt[p]);
    for (const Entry* e = first + begin; e != first + end; ++e) {
      if (lowerHalf(*e)) {
        *low++ = *e;
      } else {
        *high++ = *e;
      }
    }
  });
  inPieces(size, pieces, [&](int, int begin, int end) {
    std::copy(out + begin, out + end, first + begin);
  });
  return box.begin + totalLow;
}

}  // namespace

std::vector<Rgb> ColourHistogram::medianCut(int maxColours) {
  if (keys_.empty() || maxColours < 1) return {};
  std::vector<Entry> entries = distinctColours(keys_);

  std::vector<Box> boxes;
  boxes.reserve(static_cast<std::size_t>(maxColours));
  std::vector<Entry> spare(entries.size());
  boxes.push_back({0, entries.size(), 0, 0, momentsOf(entries, 0, entries.size()), false, 0, {}});
  measure(boxes[0]);

  // A box's cut depends on its colours alone, whichever box is cut before
  // it, and boxes hold disjoint ranges of the entries: so when the box to
  // cut next has no cut yet, every box still without one gets its cut
  // found side by side (one box alone in pieces). Some of those are
  // never taken; they cost a level of the tree at most.
  std::vector<std::size_t> waiting;
  const auto findCuts = [&] {
    waiting.clear();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (!boxes[i].cutFound && boxes[i].error > 0) waiting.push_back(i);
    }
    const auto find = [&](Box& box, int pieces, std::vector<ChannelHistogram>& scratch) {
      const int value = bestCut(entries, box, pieces, box.lower, scratch);
      box.mid = partitionBox(entries, box, pieces, box.channel, value, spare);
      box.cutFound = true;
    };
    if (waiting.size() == 1) {
      std::vector<ChannelHistogram> scratch(1);
      Box& box = boxes[waiting[0]];
      find(box, piecesOfBox(box), scratch);
      return;
    }
    double size = 0;
    for (std::size_t i : waiting) size += static_cast<double>(boxes[i].end - boxes[i].begin);
    const int count = static_cast<int>(waiting.size());
    inPieces(count, piecesFor(count, size, entriesPerPiece), [&](int, int begin, int end) {
      std::vector<ChannelHistogram> scratch(1);
      for (int i = begin; i < end; ++i) find(boxes[waiting[static_cast<std::size_t>(i)]], 1, scratch);
    });
  };

  // The box holding the most squared error is cut next, where the cut
  // removes the most of it. (Cutting the box of widest range instead
  // spends colours on rare outliers and leaves smooth areas banded.) No
  // cut is refused for saving too little: a smooth gradient's boxes each
  // hold little error, yet every colour left out of it is a visible step.
  while (static_cast<int>(boxes.size()) < maxColours) {
    std::size_t pick = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].error > boxes[pick].error) pick = i;
    }
    if (boxes[pick].error <= 0) break;  // every box holds a single colour
    if (!boxes[pick].cutFound) findCuts();
    Box& box = boxes[pick];
    Box upper{box.mid, box.end, 0, 0, box.moments, false, 0, {}};
    if (upper.begin == box.begin || upper.begin == box.end) {
      box.error = 0;  // rounding in the moments: nothing left to cut apart
      continue;
    }
    box.end = upper.begin;
    upper.moments.n -= box.lower.n;
    for (int c = 0; c < 3; ++c) {
      upper.moments.s[c] -= box.lower.s[c];
      upper.moments.q[c] -= box.lower.q[c];
    }
    box.moments = box.lower;
    box.cutFound = false;
    measure(box);
    measure(upper);
    boxes.push_back(upper);
  }

  std::vector<Rgb> palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    const auto n = static_cast<std::uint64_t>(box.moments.n);
    std::uint64_t s[3];
    for (int c = 0; c < 3; ++c) s[c] = static_cast<std::uint64_t>(box.moments.s[c]);
    palette.push_back({static_cast<std::uint8_t>((s[0] + n / 2) / n),
                       static_cast<std::uint8_t>((s[1] + n / 2) / n),
                       static_cast<std::uint8_t>((s[2] + n / 2) / n)});
  }
  return palette;
}

}  // namespace tovi
