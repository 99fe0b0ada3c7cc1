#include "pixel/sixel_palette.h"

#include <algorithm>
#include <cstring>

#include "pixel/median_cut.h"
#include "pixel/palette_lookup.h"

namespace tovi {

namespace {

// The exact palette may fill registers 1 to 256 (the transparent entry and
// 255 colours). A computed palette stops at 254 colours, register 255:
// decoders with 256 registers number them 0 to 255 and fold a "#256" onto
// register 255, which repaints every pixel of that colour (libsixel does).
constexpr int kMaxPaintingColours = 255;
constexpr int kMaxComputedColours = 254;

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
  constexpr unsigned kSlots = 1024;  // at most 255 keys: load stays below 1/4
  std::uint32_t keys[kSlots] = {};
  std::uint8_t values[kSlots];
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
      while (keys[h] != 0 && keys[h] != key) h = (h + 1) & (kSlots - 1);
      if (keys[h] == 0) {
        if (out.colours.size() > kMaxPaintingColours) return false;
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

// Very large pictures are sampled every few rows: 8 million pixels settle a
// 255-colour palette as well as all of them, and keep the histogram's
// 32-bit sums from overflowing.
ColourHistogram histogramOf(const Image& picture, int readW, int readH) {
  ColourHistogram hist;
  constexpr std::size_t kSample = std::size_t{1} << 23;
  const std::size_t pixels = static_cast<std::size_t>(readW) * static_cast<std::size_t>(readH);
  const int step = static_cast<int>((pixels + kSample - 1) / kSample);
  for (int y = 0; y < readH; y += step) {
    const std::uint8_t* row = picture.row(y);
    for (int x = 0; x < readW; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const unsigned a = p[3];
      if (a == 0) continue;
      hist.add(premultiply(p[0], a), premultiply(p[1], a), premultiply(p[2], a));
    }
  }
  return hist;
}

// Run-friendly choice: keep the colour of the left neighbour when it is
// almost as close as the nearest entry: squared distance at most
// slack16 / 16 times the nearest one's, plus 16. Such colours look alike on
// screen, but a row that keeps its colour is one run in the stream instead
// of a change in two colour rows: photos come out 10-15 % shorter with a
// slack of 28/16 for about 0.3 dB.
int nearestKeeping(PaletteLookup& lookup, int left, int r, int g, int b, int slack16) {
  const int k = lookup.nearest(r, g, b);
  if (left < 0 || left == k) return k;
  const int dk = lookup.distance(k, r, g, b), dl = lookup.distance(left, r, g, b);
  return dl * 16 <= dk * slack16 + 256 ? left : k;
}

// Without dithering: slack for keeping the left or upper neighbour's colour.
// At 32/16 for both, photos 720 pixels wide come out 3-26 % shorter than
// img2sixel's stream of the same picture and still decode with a higher
// PSNR (nine photos of mate-backgrounds tried).
constexpr int kSlackNearest16 = 32;

// nearest: the nearest entry; aboveIndex: the upper pixel's index, where 0
// is the transparent register.
int keepAbove(PaletteLookup& lookup, int nearest, std::uint8_t aboveIndex, int r, int g, int b) {
  const int above = static_cast<int>(aboveIndex) - 1;
  if (above < 0 || above == nearest) return nearest;
  const int dn = lookup.distance(nearest, r, g, b), da = lookup.distance(above, r, g, b);
  return da * 16 <= dn * kSlackNearest16 + 256 ? above : nearest;
}

void mapNearest(const Image& picture, int readW, int readH, PaletteLookup& lookup,
                std::uint8_t* idx) {
  for (int y = 0; y < readH; ++y) {
    const std::uint8_t* row = picture.row(y);
    std::uint8_t* dst = idx + static_cast<std::size_t>(y) * static_cast<std::size_t>(readW);
    int prev = -1;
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
      prev = nearestKeeping(lookup, left, r, g, b, kSlackNearest16);
      // When the left colour is not kept, the colour of the pixel above (in
      // the same band) is the next best choice: every colour a band uses
      // costs a whole colour row in the stream.
      if (prev != left && y % 6 != 0) {
        prev = keepAbove(lookup, prev, dst[x - static_cast<std::ptrdiff_t>(readW)], r, g, b);
      }
      dst[x] = static_cast<std::uint8_t>(1 + prev);
    }
  }
}

// Floyd-Steinberg, left to right on every row, errors kept in 64ths.
// Fully transparent pixels are not painted, so they neither take nor pass
// on error: a cut-out edge does not smear colour into the background.
void mapDithered(const Image& picture, int readW, int readH, PaletteLookup& lookup,
                 std::uint8_t* idx) {
  const std::size_t n = (static_cast<std::size_t>(readW) + 2) * 3;
  std::vector<std::int32_t> thisRow(n, 0), nextRow(n, 0);
  const std::vector<Rgb>& pal = lookup.palette();
  for (int y = 0; y < readH; ++y) {
    const std::uint8_t* row = picture.row(y);
    std::uint8_t* dst = idx + static_cast<std::size_t>(y) * static_cast<std::size_t>(readW);
    std::int32_t* cur = thisRow.data() + 3;  // column -1 exists for the left neighbour
    std::int32_t* nxt = nextRow.data() + 3;
    for (int x = 0; x < readW; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const unsigned a = p[3];
      if (a == 0) {
        dst[x] = 0;
        continue;
      }
      std::int32_t* e = cur + 3 * x;
      int v[3];
      for (int c = 0; c < 3; ++c) {
        v[c] = std::clamp(static_cast<int>(premultiply(p[c], a)) + ((e[c] + 32) >> 6), 0, 255);
      }
      const int left = x > 0 ? dst[x - 1] - 1 : -1;  // -1 also after a transparent pixel
      // Less slack than without dithering: the diffused error already
      // breaks runs, and a kept colour's larger error is passed on too.
      const int k = nearestKeeping(lookup, left, v[0], v[1], v[2], 20);
      dst[x] = static_cast<std::uint8_t>(1 + k);
      const int q[3] = {pal[k].r, pal[k].g, pal[k].b};
      std::int32_t* below = nxt + 3 * x;
      for (int c = 0; c < 3; ++c) {
        // Three quarters of the error is passed on (weights 21, 9, 15, 3
        // of 64 instead of 7, 3, 5, 1 of 16): full diffusion lets the error
        // of colours outside the palette's reach pile up into streaks and
        // speckle that cost 2 dB and a tenth of the stream.
        const int err = v[c] - q[c];
        e[3 + c] += err * 21;
        below[c - 3] += err * 9;
        below[c] += err * 15;
        below[c + 3] += err * 3;
      }
    }
    thisRow.swap(nextRow);
    std::fill(nextRow.begin(), nextRow.end(), 0);
  }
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

  PaletteLookup lookup(histogramOf(picture, readW, readH).medianCut(kMaxComputedColours));
  out.colours.assign(1, {0, 0, 0, 0});
  for (const Rgb& c : lookup.palette()) out.colours.push_back({c.r, c.g, c.b, 255});
  if (dither) {
    mapDithered(picture, readW, readH, lookup, out.indices.get());
  } else {
    mapNearest(picture, readW, readH, lookup, out.indices.get());
  }
  return out;
}

}  // namespace tovi
