#include "pixel/sixel_palette.h"

#include <algorithm>
#include <cstring>

#include "pixel/median_cut.h"
#include "pixel/palette_lookup.h"

namespace tovi {

namespace {

constexpr int kMaxPaintingColours = 255;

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

ColourHistogram histogramOf(const Image& picture, int readW, int readH) {
  ColourHistogram hist;
  for (int y = 0; y < readH; ++y) {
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

void mapNearest(const Image& picture, int readW, int readH, PaletteLookup& lookup,
                std::uint8_t* idx) {
  for (int y = 0; y < readH; ++y) {
    const std::uint8_t* row = picture.row(y);
    std::uint8_t* dst = idx + static_cast<std::size_t>(y) * static_cast<std::size_t>(readW);
    for (int x = 0; x < readW; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const unsigned a = p[3];
      dst[x] = a == 0 ? 0
                      : static_cast<std::uint8_t>(1 + lookup.nearest(premultiply(p[0], a),
                                                                     premultiply(p[1], a),
                                                                     premultiply(p[2], a)));
    }
  }
}

// Floyd-Steinberg, left to right on every row, errors kept in sixteenths.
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
        v[c] = std::clamp(static_cast<int>(premultiply(p[c], a)) + ((e[c] + 8) >> 4), 0, 255);
      }
      const int k = lookup.nearest(v[0], v[1], v[2]);
      dst[x] = static_cast<std::uint8_t>(1 + k);
      const int q[3] = {pal[k].r, pal[k].g, pal[k].b};
      std::int32_t* below = nxt + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const int err = v[c] - q[c];
        e[3 + c] += err * 7;
        below[c - 3] += err * 3;
        below[c] += err * 5;
        below[c + 3] += err;
      }
    }
    thisRow.swap(nextRow);
    std::fill(nextRow.begin(), nextRow.end(), 0);
  }
}

}  // namespace

SixelPalette chooseSixelPalette(const Image& picture, int readW, int readH, bool dither) {
  SixelPalette out;
  out.indices.reset(new std::uint8_t[static_cast<std::size_t>(readW) *
                                     static_cast<std::size_t>(readH)]);
  // A picture with few colours keeps them exactly. With dithering on the
  // same palette is what median cut would find (every colour its own box),
  // and diffusion adds nothing when every pixel is matched exactly.
  if (exactPalette(picture, readW, readH, out)) return out;

  PaletteLookup lookup(histogramOf(picture, readW, readH).medianCut(kMaxPaintingColours));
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
