#include "pixel/sixel_palette.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <thread>

#include "pixel/band_pieces.h"
#include "pixel/median_cut.h"
#include "pixel/palette_lookup.h"

namespace tovi {

namespace {

// The exact palette may fill registers 1 to 256 (the transparent entry and
// 255 colours). A computed palette stops at 254 colours, register 255:
// decoders with 256 registers number them 0 to 255 and fold a "#256" onto
// register 255, which repaints every pixel of that colour (libsixel does).
constexpr int maxPaintingColours = 255;
constexpr int maxComputedColours = 254;

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Alpha-premultiplied 8-bit channel: what the terminal shows over black.
unsigned premultiply(unsigned c, unsigned a) { return a == 255 ? c : (c * a + 127) / 255; }

// Tries the exact palette: gives up (returns false) at the 256th distinct
// colour. A small open-addressing table keyed on the packed RGBA word; key 0
// is free to mark empty slots because only pixels with alpha > 0 go in.
bool exactPalette(const Image& picture, int readW, int readH, SixelPalette& out) {
  constexpr unsigned hashSlots = 1024;  // at most 255 keys: load stays below 1/4
  std::uint32_t keys[hashSlots] = {};
  std::uint8_t values[hashSlots];
  out.colours.assign(1, {0, 0, 0, 0});
  std::uint8_t* idx = out.indices.get();
  std::uint32_t lastKey = 0;
  std::uint8_t lastValue = 0;
  for (int y = 0; y < readH; ++y) {
    const std::uint8_t* row = picture.row(y);
    std::uint8_t* dst = idx + static_cast<std::size_t>(y) * static_cast<std::size_t>(readW);
    for (int x = 0; x < readW; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      if (p[3] == 0) {
        dst[x] = 0;
        continue;
      }
      const std::uint32_t key = load32(p);
      if (key == lastKey) {
        dst[x] = lastValue;
        continue;
      }
      unsigned h = (key * 2654435761u) >> 22;
      while (keys[h] != 0 && keys[h] != key) h = (h + 1) & (hashSlots - 1);
      if (keys[h] == 0) {
        if (out.colours.size() > maxPaintingColours) return false;
        keys[h] = key;
        values[h] = static_cast<std::uint8_t>(out.colours.size());
        out.colours.push_back({p[0], p[1], p[2], p[3]});
      }
      lastKey = key;
      lastValue = values[h];
      dst[x] = lastValue;
    }
  }
  return true;
}

// Larger pictures are sampled: one pixel in n, on diagonals (pixel x of
// row y when (x + y) % n == 0) so that neither a column nor a row pattern
// is missed. About 2^17 pixels settle a 254-colour palette as well as all
// of them: at 720 x 450 the photos of mate-backgrounds move by at most
// 0.1 dB, and the palette takes half the time.
// Where no painted pixel lies on those diagonals (a mostly transparent
// picture whose colours sit between them), every pixel is read instead:
// the palette is never cut from nothing.
ColourHistogram histogramOf(const Image& picture, int readW, int readH, int n);

ColourHistogram histogramOf(const Image& picture, int readW, int readH) {
  constexpr std::size_t sampledPixels = std::size_t{1} << 17;
  const std::size_t pixels = static_cast<std::size_t>(readW) * static_cast<std::size_t>(readH);
  const int n = static_cast<int>((pixels + sampledPixels - 1) / sampledPixels);
  ColourHistogram hist = histogramOf(picture, readW, readH, n);
  return hist.empty() && n > 1 ? histogramOf(picture, readW, readH, 1) : hist;
}

ColourHistogram histogramOf(const Image& picture, int readW, int readH, int n) {
  ColourHistogram hist;
  const std::size_t pixels = static_cast<std::size_t>(readW) * static_cast<std::size_t>(readH);
  hist.reserve(pixels / static_cast<std::size_t>(n) + static_cast<std::size_t>(readH));
  for (int y = 0; y < readH; ++y) {
    const std::uint8_t* row = picture.row(y);
    for (int x = (n - y % n) % n; x < readW; x += n) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const unsigned a = p[3];
      if (a == 0) continue;
      hist.add(premultiply(p[0], a), premultiply(p[1], a), premultiply(p[2], a));
    }
  }
  return hist;
}

// A register holds whole percents, so the terminal shows one of 101 levels
// per channel: p % comes out as p * 255 / 100 rounded in libsixel, and at
// most a level lower in xterm, which goes through 16 bits and truncates
// (measured under Xvfb: 50 % shows as 127, not 128). Each computed colour
// moves to the nearest such level, and the pixels are then mapped to what
// the terminal will show rather than to a colour it cannot: on a smooth
// gradient that is the difference between even and uneven steps.
struct PercentPalette {
  std::vector<Rgb> shown;   // what the mapping compares pixels with
  std::vector<Rgb> stored;  // what the encoder writes: it truncates to the same percent
};

PercentPalette onPercentGrid(const std::vector<Rgb>& colours) {
  PercentPalette out;
  auto level = [](unsigned v, unsigned round) {
    return static_cast<std::uint8_t>((v * 255 + round) / 100);
  };
  for (const Rgb& c : colours) {
    unsigned p[3] = {c.r, c.g, c.b};
    for (unsigned& v : p) v = (v * 100 + 127) / 255;
    const Rgb shown{level(p[0], 50), level(p[1], 50), level(p[2], 50)};
    // Two boxes may land on one register colour: one register is enough.
    if (std::any_of(out.shown.begin(), out.shown.end(), [&shown](const Rgb& o) {
          return o.r == shown.r && o.g == shown.g && o.b == shown.b;
        })) {
      continue;
    }
    out.shown.push_back(shown);
    // The smallest 8-bit value whose truncated percent is p.
    out.stored.push_back({level(p[0], 99), level(p[1], 99), level(p[2], 99)});
  }
  return out;
}

// Run-friendly choice: keep the colour of the left neighbour when it is
// almost as close as the nearest entry k: squared distance at most
// slack16 / 16 times the nearest one's, plus extra16 / 16. Such colours
// look alike on screen, but a row that keeps its colour is one run in the
// stream instead of a change in two colour rows.
int keepingLeft(const PaletteLookup& lookup, int k, int left, int r, int g, int b, int slack16,
                int extra16) {
  if (left < 0 || left == k) return k;
  const int dk = lookup.distance(k, r, g, b), dl = lookup.distance(left, r, g, b);
  return dl * 16 <= dk * slack16 + extra16 ? left : k;
}

// Without dithering: slack for keeping the left or upper neighbour's
// colour. The palette fills every register, and neighbouring registers of
// a smooth area lie a percent step (2.55 levels) apart, so a smaller slack
// than a short palette wants: against 32/16 plus 16, this one gives the
// same photos 2-7 % shorter streams (RainDrops 10 %) within 0.1 dB
// (RainDrops 0.6 dB lower). And at most longestKeptRun pixels in a row keep a
// colour that is not their nearest: unbounded, the colour of a shape's
// edge runs on across a flat background beside it, a few levels off, as
// thin streaks the width of the picture (GreenTraditional). Eight pixels
// end them, and streams change by under 1 %.
constexpr int slackNearest16 = 24;
constexpr int extraNearest16 = 128;
constexpr int longestKeptRun = 8;
// Squared error (over the three channels) allowed per byte saved when a
// band drops a colour (see BandPruner), without dithering and after it.
// With these, photos of mate-backgrounds at 720 pixels wide (Elephants,
// TwoWings, RainDrops) come out 6-22 % shorter than img2sixel's stream
// when each program resizes the photo itself, and decode 2-3.6 dB closer
// to a Lanczos resize of the photo; a gradient of few hues
// (GreenTraditional) comes out 42 % longer for 15 dB more, as img2sixel's
// bands.
constexpr int errorPerByteNearest = 96;
// Dithered, a band drops only colours of a few pixels (specks the
// diffusion left): a colour of more is part of a dither pattern, whose
// pixels moved to a neighbour without their error passed on come back as
// the contour bands the diffusion is there to hide (Storm's sky,
// Ubuntu-Mate-Cold's aurora). With these, the six photos of
// bench/sixel_fidelity.sh decode 1-13 dB closer to a Lanczos resize than
// img2sixel's default diffusion, their band-pass error (bench/README.md)
// is lower than img2sixel's, and their streams are shorter than chafa's
// diffusion's.
constexpr int errorPerByteDithered = 32;
constexpr int mostPixelsDroppedDithered = 8;

// nearest: the nearest entry; aboveIndex: the upper pixel's index, where 0
// is the transparent register.
int keepAbove(PaletteLookup& lookup, int nearest, std::uint8_t aboveIndex, int r, int g, int b) {
  const int above = static_cast<int>(aboveIndex) - 1;
  if (above < 0 || above == nearest) return nearest;
  const int dn = lookup.distance(nearest, r, g, b), da = lookup.distance(above, r, g, b);
  return da * 16 <= dn * slackNearest16 + extraNearest16 ? above : nearest;
}

// For each colour, the neighbourCount nearest other colours (as register
// bytes, nearest first, ties to the lower register): a pixel a band's
// pruning moves goes to the nearest of them that the band keeps, as a
// pixel lies close to its own colour. Colours in pieces on the cores.
constexpr int neighbourCount = 16;

std::vector<std::uint8_t> nearestNeighbours(const std::vector<Rgb>& palette) {
  const int n = static_cast<int>(palette.size());
  std::vector<std::uint8_t> neighbours(static_cast<std::size_t>(n) * neighbourCount, 0);
  const auto squared = [&](int i, int j) {
    const Rgb &a = palette[static_cast<std::size_t>(i)], &b = palette[static_cast<std::size_t>(j)];
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
  };
  // A colour takes a few microseconds against 254 others.
  inPieces(n, piecesFor(n, static_cast<double>(n) * n, 16384), [&](int, int begin, int end) {
    std::vector<std::pair<int, int>> byDistance;
    byDistance.reserve(static_cast<std::size_t>(n));
    for (int i = begin; i < end; ++i) {
      byDistance.clear();
      for (int j = 0; j < n; ++j) {
        if (j != i) byDistance.push_back({squared(j, i), j + 1});
      }
      const std::size_t keep = std::min<std::size_t>(neighbourCount, byDistance.size());
      std::partial_sort(byDistance.begin(), byDistance.begin() + static_cast<std::ptrdiff_t>(keep),
                        byDistance.end());
      for (std::size_t k = 0; k < keep; ++k) {
        neighbours[static_cast<std::size_t>(i) * neighbourCount + k] =
            static_cast<std::uint8_t>(byDistance[k].second);
      }
    }
  });
  return neighbours;
}

// Every colour a band of six rows uses costs a colour row in the stream:
// its selection, the empty columns before its first pixel, and a run for
// each change of its column masks. After the mapping, a band's rarely
// used colours are dropped where that pays: their pixels move to the
// nearest colours the band keeps, when the squared error this adds is at
// most a set amount per byte saved. That is where a photo's stream saves
// most for its fidelity: textures leave dozens of colours with a handful
// of pixels each in every band. A colour that fills two neighbouring
// columns of the band top to bottom stays, however few its pixels: it is
// part of a smooth area, where a gradient across the columns gives every
// colour a few columns only, and dropping such colours merges their
// neighbours into steps of 8-10 levels, band after band.
class BandPruner {
 public:
  // errorPerByte: squared error (sum over the three channels) allowed per
  // byte saved; mostPixels: colours painting more pixels of a band stay.
  // neighbours: nearestNeighbours(palette).
  BandPruner(const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& neighbours, int width,
             int errorPerByte, int mostPixels = mostPixelsDropped)
      : palette_(palette),
        neighbours_(neighbours),
        width_(width),
        errorPerByte_(errorPerByte),
        mostPixels_(mostPixels),
        wordsPerColour_((static_cast<std::size_t>(width) + 63) / 64),
        words_(static_cast<std::size_t>(width) + 2),
        columns_(256 * wordsPerColour_, 0),
        choice_(static_cast<std::size_t>(width) * 6) {
    std::fill_n(last_, 256, -1);
  }

  // The band's rows y0 .. y0 + rows - 1 of `idx` (register bytes, 0 for
  // unpainted pixels, row-major width_ wide).
  void prune(const Image& picture, int y0, int rows, std::uint8_t* idx) {
    std::uint8_t* band = idx + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width_);
    measureBand(band, rows);
    int order[256], n = 0;
    for (int v = 1; v < 256; ++v) {
      if (count_[v] > 0 && count_[v] <= mostPixels_ && !solid_[v]) order[n++] = v;
    }
    std::sort(order, order + n, [this](int a, int b) {
      return count_[a] != count_[b] ? count_[a] < count_[b] : a < b;
    });
    for (int i = 0; i < n; ++i) tryDrop(picture, y0, rows, band, order[i]);
  }

 private:
  // Candidates among a colour's neighbours for each of its pixels.
  static constexpr int mostChoices = 6;
  // Colours painting more pixels of a band are kept.
  static constexpr int mostPixelsDropped = 256;
  // What a new change of mask in a receiving colour row costs, in tenths
  // of a byte (a run of one to three characters, or a count).
  static constexpr int changeCost10 = 15;
  static constexpr std::uint64_t onePerByte = 0x0101010101010101ull;
  // Set bits of a six-bit mask: std::popcount is a library call where the
  // target may lack the instruction.
  static constexpr std::array<std::uint8_t, 64> bitsIn6 = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned m = 0; m < 64; ++m) t[m] = static_cast<std::uint8_t>(std::popcount(m));
    return t;
  }();

  // Squared distance to the colour of register byte v (palette entry v - 1).
  int distance(int v, int r, int g, int b) const {
    const Rgb& p = palette_[static_cast<std::size_t>(v - 1)];
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    return dr * dr + dg * dg + db * db;
  }

  // Bit k set where row k of the packed column holds register byte v.
  static unsigned maskOf(std::uint64_t column, unsigned v) {
    const std::uint64_t x = column ^ (onePerByte * v);
    const std::uint64_t nonZero = ((x & (onePerByte * 0x7F)) + onePerByte * 0x7F) | x;
    const std::uint64_t zero = ~nonZero & (onePerByte * 0x80);
    return static_cast<unsigned>(((zero >> 7) * 0x0102040810204080ull) >> 56);
  }

  // Bytes of a run of n equal sixel characters (see writeRun).
  static int runCost(int n) {
    int cost = 0;
    for (; n > 255; n -= 255) cost += 5;
    if (n <= 3) return cost + n;
    return cost + (n >= 100 ? 5 : n >= 10 ? 4 : 3);
  }

  // Packs the band's columns into words_ (rows below a short band hold
  // 0xFF, which no computed palette uses), and finds per colour its pixel
  // count, the columns it paints (a bit set in columns_) and the length of
  // its colour row in the stream, in one pass.
  void measureBand(const std::uint8_t* band, int rows) {
    std::uint64_t* words = words_.data() + 1;
    const std::size_t w = static_cast<std::size_t>(width_);
    std::uint64_t fill = 0;
    for (int r = rows; r < 8; ++r) fill |= std::uint64_t{0xFF} << (8 * r);
    words[-1] = words[width_] = ~std::uint64_t{0};
    for (std::size_t x = 0; x < w; ++x) words[x] = fill;
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* src = band + static_cast<std::size_t>(r) * w;
      for (std::size_t x = 0; x < w; ++x) words[x] |= std::uint64_t{src[x]} << (8 * r);
    }
    for (int v = 1; v < 256; ++v) {
      if (count_[v] != 0 || last_[v] >= 0) {  // columns marked in the previous band
        std::fill_n(columns_.data() + static_cast<std::size_t>(v) * wordsPerColour_,
                    wordsPerColour_, 0);
      }
    }
    std::fill_n(count_, 256, 0);
    std::fill_n(last_, 256, -1);
    std::fill_n(solid_, 256, false);
    const unsigned full = (1u << rows) - 1;
    int runMask[256], runStart[256];
    for (int x = 0; x < width_; ++x) {
      const std::uint64_t col = words[x];
      // Each colour of the column once, at its uppermost row: the rows of a
      // colour met are struck off together.
      for (unsigned unseen = full; unseen != 0;) {
        const int r = std::countr_zero(unseen);
        const unsigned v = static_cast<unsigned>(col >> (8 * r)) & 0xFF;
        const unsigned m = maskOf(col, v);
        unseen &= ~m;
        if (v == 0) continue;
        markColumn(v, x);
        // Two neighbouring columns filled top to bottom: part of a smooth
        // area, not a texture's stray colour.
        if (m == full && count_[v] != 0 && last_[v] == x - 1 &&
            runMask[v] == static_cast<int>(full)) {
          solid_[v] = true;
        }
        if (count_[v] == 0) {
          first_[v] = x;
          cost_[v] = 2 + (v + 1 >= 100 ? 3 : v + 1 >= 10 ? 2 : 1) + (x > 0 ? runCost(x) : 0);
          runMask[v] = static_cast<int>(m);
          runStart[v] = x;
        } else if (last_[v] != x - 1 || runMask[v] != static_cast<int>(m)) {
          cost_[v] += runCost(last_[v] + 1 - runStart[v]);
          if (last_[v] < x - 1) cost_[v] += runCost(x - 1 - last_[v]);
          runMask[v] = static_cast<int>(m);
          runStart[v] = x;
        }
        last_[v] = x;
        count_[v] += bitsIn6[m];
      }
    }
    for (int v = 1; v < 256; ++v) {
      if (count_[v] > 0) cost_[v] += runCost(last_[v] + 1 - runStart[v]);
    }
  }

  void markColumn(unsigned v, int x) {
    columns_[v * wordsPerColour_ + static_cast<std::size_t>(x) / 64] |= std::uint64_t{1}
                                                                        << (x % 64);
  }

  // Moves every pixel of colour v to the nearest neighbouring colour the
  // band keeps, if that pays (see the class comment).
  void tryDrop(const Image& picture, int y0, int rows, std::uint8_t* band, int v) {
    // The candidates' colours in locals: the loop below writes bytes,
    // which the compiler must otherwise assume to change the palette.
    int choices[mostChoices], nChoices = 0;
    int choiceR[mostChoices], choiceG[mostChoices], choiceB[mostChoices];
    const std::uint8_t* near =
        neighbours_.data() + static_cast<std::size_t>(v - 1) * neighbourCount;
    for (int k = 0; k < neighbourCount && nChoices < mostChoices; ++k) {
      if (near[k] == 0 || count_[near[k]] == 0) continue;
      const Rgb& c = palette_[near[k] - 1u];
      choiceR[nChoices] = c.r;
      choiceG[nChoices] = c.g;
      choiceB[nChoices] = c.b;
      choices[nChoices++] = near[k];
    }
    if (nChoices == 0) return;
    // Missing candidates are far outside the cube, so the search below
    // runs a fixed number of steps, unrolled and without a branch per
    // candidate; they never win, as every real one is nearer.
    for (int k = nChoices; k < mostChoices; ++k) {
      choiceR[k] = choiceG[k] = choiceB[k] = 4096;
      choices[k] = choices[0];
    }
    // The rows of the band, as bits of a column's mask: a column's rows of
    // colour v are visited by its set bits, not by a test per row.
    const unsigned rowBits = (1u << rows) - 1;
    const std::uint8_t* bandRows[6];
    for (int r = 0; r < rows; ++r) bandRows[r] = picture.row(y0 + r);
    const Rgb& own = palette_[static_cast<std::size_t>(v - 1)];
    const int ownR = own.r, ownG = own.g, ownB = own.b;

    std::uint64_t* words = words_.data() + 1;
    const std::size_t w = static_cast<std::size_t>(width_);
    const std::uint64_t* marks = columns_.data() + static_cast<std::size_t>(v) * wordsPerColour_;
    const std::size_t firstWord = static_cast<std::size_t>(first_[v]) / 64;
    const std::size_t lastWord = static_cast<std::size_t>(last_[v]) / 64;
    long long addedError = 0;
    int newChanges = 0;
    std::uint64_t prevAfter = 0;
    int prevX = -2;
    for (std::size_t word = firstWord; word <= lastWord; ++word) {
      for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
        const int x = static_cast<int>(word * 64) + std::countr_zero(bits);
        const std::uint64_t before = words[x];
        const unsigned mv = maskOf(before, static_cast<unsigned>(v));
        std::uint64_t after = before;
        for (unsigned m = mv & rowBits; m != 0; m &= m - 1) {
          const int r = std::countr_zero(m);
          const std::uint8_t* p = bandRows[r] + static_cast<std::size_t>(x) * 4;
          const unsigned a = p[3];
          const int cr = premultiply(p[0], a), cg = premultiply(p[1], a), cb = premultiply(p[2], a);
          int best = 1 << 30, bestK = 0;
          for (int k = 0; k < mostChoices; ++k) {
            const int dr = cr - choiceR[k], dg = cg - choiceG[k], db = cb - choiceB[k];
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) {
              best = d;
              bestK = k;
            }
          }
          const int dr = cr - ownR, dg = cg - ownG, db = cb - ownB;
          addedError += best - (dr * dr + dg * dg + db * db);
          const int bestV = choices[bestK];
          choice_[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(x)] =
              static_cast<std::uint8_t>(bestV);
          after ^= std::uint64_t(static_cast<unsigned>(v ^ bestV)) << (8 * r);
        }
        // Merges in the receiving rows never save as much again as the row
        // itself: past twice its worth in error, the colour stays.
        if (addedError > 2LL * errorPerByte_ * cost_[v]) return;
        // Mask changes this column adds to the receiving rows, against the
        // left column as already changed and the right one as it is.
        const std::uint64_t left = prevX == x - 1 ? prevAfter : words[x - 1];
        const std::uint64_t right = words[x + 1];
        unsigned counted = 0;
        for (unsigned m = mv & rowBits; m != 0; m &= m - 1) {
          const int r = std::countr_zero(m);
          const unsigned d = static_cast<unsigned>(after >> (8 * r)) & 0xFF;
          const unsigned m1 = maskOf(after, d);
          if (counted & m1) continue;  // this receiver is counted already
          counted |= m1;
          const unsigned m0 = maskOf(before, d), mL = maskOf(left, d), mR = maskOf(right, d);
          newChanges += (m1 != mL) + (m1 != mR) - (m0 != mL) - (m0 != mR);
        }
        prevAfter = after;
        prevX = x;
      }
    }
    const long long saved10 = 10LL * cost_[v] - static_cast<long long>(changeCost10) * newChanges;
    if (saved10 <= 0 || addedError * 10 > errorPerByte_ * saved10) return;

    for (std::size_t word = firstWord; word <= lastWord; ++word) {
      for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
        const int x = static_cast<int>(word * 64) + std::countr_zero(bits);
        const unsigned mv = maskOf(words[x], static_cast<unsigned>(v));
        for (unsigned m = mv & rowBits; m != 0; m &= m - 1) {
          const int r = std::countr_zero(m);
          const std::uint8_t d =
              choice_[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(x)];
          if (maskOf(words[x], d) == 0) {  // a column new to d
            markColumn(d, x);
            first_[d] = std::min(first_[d], x);
            last_[d] = std::max(last_[d], x);
          }
          band[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(x)] = d;
          words[x] ^= std::uint64_t(static_cast<unsigned>(v ^ d)) << (8 * r);
          ++count_[d];
        }
      }
    }
    count_[v] = 0;
  }

  const std::vector<Rgb>& palette_;
  const std::vector<std::uint8_t>& neighbours_;  // neighbourCount register bytes per colour
  const int width_;
  const int errorPerByte_;
  const int mostPixels_;
  const std::size_t wordsPerColour_;
  std::vector<std::uint64_t> words_;      // packed band columns at x + 1, guards at both ends
  std::vector<std::uint64_t> columns_;    // per colour, a bit for each column it paints
  std::vector<std::uint8_t> choice_;      // receiving register byte per pixel of the colour tried
  // Per register byte in the current band; last_ is -1 for absent colours.
  int count_[256] = {}, first_[256], last_[256], cost_[256];
  bool solid_[256] = {};
};

// Rows y0 to y1 - 1, y0 at the top of a band: a band's mapping and pruning
// read nothing outside the band, so bands can be mapped in any order.
void mapNearest(const Image& picture, int readW, int y0, int y1, PaletteLookup& lookup,
                const std::vector<std::uint8_t>& neighbours, std::uint8_t* idx) {
  BandPruner pruner(lookup.palette(), neighbours, readW, errorPerByteNearest);
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = picture.row(y);
    std::uint8_t* dst = idx + static_cast<std::size_t>(y) * static_cast<std::size_t>(readW);
    int prev = -1, keptRun = 0;
    for (int x = 0; x < readW; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const unsigned a = p[3];
      if (a == 0) {
        dst[x] = 0;
        prev = -1;
        continue;
      }
      const int r = premultiply(p[0], a), g = premultiply(p[1], a), b = premultiply(p[2], a);
      const int left = prev;
      const int nearest = lookup.nearest(r, g, b);
      prev = keptRun < longestKeptRun ? keepingLeft(lookup, nearest, left, r, g, b, slackNearest16,
                                                    extraNearest16)
                                      : nearest;
      keptRun = prev != nearest ? keptRun + 1 : 0;
      // When the left colour is not kept, the colour of the pixel above (in
      // the same band) is the next best choice: every colour a band uses
      // costs a whole colour row in the stream.
      if (prev != left && y % 6 != 0) {
        prev = keepAbove(lookup, prev, dst[x - static_cast<std::ptrdiff_t>(readW)], r, g, b);
      }
      dst[x] = static_cast<std::uint8_t>(1 + prev);
    }
    if (y % 6 == 5 || y == y1 - 1) pruner.prune(picture, y - y % 6, y % 6 + 1, idx);
  }
}

// Floyd-Steinberg, left to right on every row, errors kept in 128ths.
// Fully transparent pixels are not painted, so they neither take nor pass
// on error: a cut-out edge does not smear colour into the background.
//
// Rows go as a wavefront over the cores: each piece takes the next row
// not taken and follows the row above a few pixels behind, as its pixels
// need the error of the three above them. Every error cell is a sum of
// integers, the same in any order, so the indices are those of one
// thread. A row's own error to the right is carried in locals; the error
// for the row below goes to that row's cells, which only this row
// writes. Rows are taken in order and end in order, so the rows in work
// are consecutive, at most one per piece, and their cells fit in a ring
// of pieces + 2 rows. One piece, or pieces that run one after another,
// take every row in turn.
void mapDithered(const Image& picture, int readW, int readH, PaletteLookup& shared,
                 int pieces, std::uint8_t* idx) {
  constexpr int stretch = 32;
  // Each row in work trails the one above by two stretches: more pieces
  // than fit across the picture would only wait.
  pieces = std::clamp(readW / (2 * stretch), 1, pieces);
  const std::size_t cells = (static_cast<std::size_t>(readW) + 2) * 3;  // columns -1 .. readW
  const int ringRows = pieces + 2;
  std::vector<std::int32_t> ring(cells * static_cast<std::size_t>(ringRows), 0);
  const auto rowCells = [&](int y) {
    return ring.data() + cells * static_cast<std::size_t>(y % ringRows) + 3;
  };
  // Pixels of each row done, published a stretch at a time, each count on
  // a cache line of its own; a row's error for the row below is final once
  // this row is two pixels past it. A row waits for a whole stretch more
  // than it needs, so that it and the row above do not write and read the
  // same cache lines of cells all the time.
  struct alignas(64) Done {
    std::atomic<int> pixels{0};
  };
  std::unique_ptr<Done[]> done(new Done[static_cast<std::size_t>(readH)]);
  std::atomic<int> nextRow{0};
  const std::vector<Rgb>& pal = shared.palette();

  inPieces(pieces, pieces, [&](int, int, int) {
    // One piece uses the lookup itself, which then fills its own tables.
    std::optional<PaletteLookup> own;
    if (pieces > 1) own.emplace(PaletteLookup::sharing(shared));
    PaletteLookup& lookup = own ? *own : shared;
    for (;;) {
      const int y = nextRow.fetch_add(1, std::memory_order_relaxed);
      if (y >= readH) return;
      const std::uint8_t* row = picture.row(y);
      std::uint8_t* dst = idx + static_cast<std::size_t>(y) * static_cast<std::size_t>(readW);
      const std::int32_t* cur = rowCells(y);
      std::int32_t* below = rowCells(y + 1);
      // The ring row below last held the cells of row y + 1 - ringRows,
      // done since (rows end in order, and no more than `pieces` are in
      // work): its end is read all the same, so that its thread's reads
      // and writes of those cells come before this fill.
      if (const int last = y + 1 - ringRows; last >= 0) {
        std::atomic<int>& end = done[static_cast<std::size_t>(last)].pixels;
        while (end.load(std::memory_order_acquire) < readW + 2) std::this_thread::yield();
      }
      std::fill(below - 3, below - 3 + cells, 0);
      std::atomic<int>& mine = done[static_cast<std::size_t>(y)].pixels;
      std::atomic<int>* above = y > 0 ? &done[static_cast<std::size_t>(y) - 1].pixels : nullptr;
      int aboveDone = above != nullptr ? 0 : readW + 2;
      std::int32_t carry[3] = {0, 0, 0};
      for (int x = 0; x < readW; ++x) {
        if (x % stretch == 0) {
          mine.store(x, std::memory_order_release);
          const int wanted = std::min(x + 2 * stretch, readW);
          while (aboveDone < wanted) {
            aboveDone = above->load(std::memory_order_acquire);
            if (aboveDone < wanted) std::this_thread::yield();
          }
        }
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        const unsigned a = p[3];
        if (a == 0) {
          dst[x] = 0;
          carry[0] = carry[1] = carry[2] = 0;
          continue;
        }
        const std::int32_t* e = cur + 3 * x;
        int v[3];
        for (int c = 0; c < 3; ++c) {
          v[c] = std::clamp(static_cast<int>(premultiply(p[c], a)) + ((e[c] + carry[c] + 64) >> 7), 0, 255);
        }
        const int left = x > 0 ? dst[x - 1] - 1 : -1;  // -1 also after a transparent pixel
        // Less slack than without dithering: the diffused error already
        // breaks runs, and a kept colour's larger error is passed on too.
        const int k =
            keepingLeft(lookup, lookup.nearest(v[0], v[1], v[2]), left, v[0], v[1], v[2], 20, 256);
        dst[x] = static_cast<std::uint8_t>(1 + k);
        const int q[3] = {pal[k].r, pal[k].g, pal[k].b};
        std::int32_t* b = below + 3 * x;
        for (int c = 0; c < 3; ++c) {
          // Seven eighths of the error is passed on (weights 49, 21, 35, 7
          // of 128 instead of 7, 3, 5, 1 of 16): the error of colours
          // outside the palette's reach no longer piles up into streaks,
          // and a smooth area keeps its mean.
          const int err = v[c] - q[c];
          carry[c] = err * 49;
          b[c - 3] += err * 21;
          b[c] += err * 35;
          b[c + 3] += err * 7;
        }
      }
      mine.store(readW + 2, std::memory_order_release);
    }
  });
}

}  // namespace

SixelPalette chooseSixelPalette(const Image& picture, int readW, int readH, bool dither) {
  SixelPalette out;
  out.indices.reset(
      new std::uint8_t[static_cast<std::size_t>(readW) * static_cast<std::size_t>(readH)]);
  // A picture with few colours keeps them exactly, also when dithering is
  // asked for: no median cut can do better, every pixel matches its colour
  // and there is no error to diffuse.
  if (exactPalette(picture, readW, readH, out)) return out;

  PercentPalette palette =
      onPercentGrid(histogramOf(picture, readW, readH).medianCut(maxComputedColours));
  out.colours.assign(1, {0, 0, 0, 0});
  for (const Rgb& c : palette.stored) out.colours.push_back({c.r, c.g, c.b, 255});
  PaletteLookup lookup(std::move(palette.shown));
  const std::vector<std::uint8_t> neighbours = nearestNeighbours(lookup.palette());
  const int bands = (readH + 5) / 6;
  const std::size_t pixels = static_cast<std::size_t>(readW) * static_cast<std::size_t>(readH);
  const int pieces = bandPieces(bands, pixels, readW);
  if (pieces > 1) {
    // The cells of the lookup the picture's colours fall into, built once
    // on the cores and shared, instead of by every piece on its own.
    // One bit per cell and piece: a page each.
    constexpr std::size_t words = PaletteLookup::gridCells / 64;
    std::vector<std::uint64_t> marks(static_cast<std::size_t>(pieces) * words, 0);
    inBandPieces(bands, pieces, [&](int piece, int b0, int b1) {
      std::uint64_t* mark = marks.data() + static_cast<std::size_t>(piece) * words;
      for (int y = b0 * 6; y < std::min(readH, b1 * 6); ++y) {
        const std::uint8_t* row = picture.row(y);
        for (int x = 0; x < readW; ++x) {
          const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
          const unsigned a = p[3];
          if (a == 0) continue;
          const int cell = PaletteLookup::cellOf(static_cast<int>(premultiply(p[0], a)),
                                                 static_cast<int>(premultiply(p[1], a)),
                                                 static_cast<int>(premultiply(p[2], a)));
          mark[cell / 64] |= std::uint64_t{1} << (cell % 64);
        }
      }
    });
    std::vector<std::uint8_t> wanted(PaletteLookup::gridCells);
    for (int cell = 0; cell < PaletteLookup::gridCells; ++cell) {
      std::uint64_t any = 0;
      for (int piece = 0; piece < pieces; ++piece) {
        any |= marks[static_cast<std::size_t>(piece) * words + static_cast<std::size_t>(cell) / 64];
      }
      wanted[static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(any >> (cell % 64) & 1);
    }
    if (dither) {
      // The diffused error moves a pixel's colour by a few levels: into the
      // cells next to its own as often as not.
      std::vector<std::uint8_t> near(wanted.size(), 0);
      for (int cell = 0; cell < PaletteLookup::gridCells; ++cell) {
        if (wanted[static_cast<std::size_t>(cell)] == 0) continue;
        const int r = cell >> 10, g = (cell >> 5) & 31, b = cell & 31;
        for (int dr = std::max(r - 1, 0); dr <= std::min(r + 1, 31); ++dr)
          for (int dg = std::max(g - 1, 0); dg <= std::min(g + 1, 31); ++dg)
            for (int db = std::max(b - 1, 0); db <= std::min(b + 1, 31); ++db)
              near[static_cast<std::size_t>((dr << 10) | (dg << 5) | db)] = 1;
      }
      wanted.swap(near);
    }
    lookup.buildCells(wanted.data());
  }
  if (dither) {
    mapDithered(picture, readW, readH, lookup, pieces, out.indices.get());
    inBandPieces(bands, pieces, [&](int, int b0, int b1) {
      BandPruner pruner(lookup.palette(), neighbours, readW, errorPerByteDithered,
                        mostPixelsDroppedDithered);
      for (int band = b0; band < b1; ++band) {
        const int y0 = band * 6;
        pruner.prune(picture, y0, std::min(6, readH - y0), out.indices.get());
      }
    });
  } else {
    inBandPieces(bands, pieces, [&](int, int b0, int b1) {
      const int y0 = b0 * 6, y1 = std::min(readH, b1 * 6);
      // The lookup fills its own tables with cells not built above: one
      // for each piece.
      if (pieces == 1) {
        mapNearest(picture, readW, y0, y1, lookup, neighbours, out.indices.get());
        return;
      }
      PaletteLookup own = PaletteLookup::sharing(lookup);
      mapNearest(picture, readW, y0, y1, own, neighbours, out.indices.get());
    });
  }
  return out;
}

}  // namespace tovi
