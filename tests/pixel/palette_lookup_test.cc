// The nearest-colour lookup against a plain scan of the palette: cells
// built ahead on the cores (found among their block's entries) and cells
// built one at a time must both give the nearest entry, ties to the lower
// index, for every colour of the cube.
#include "pixel/palette_lookup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/scoped_cores.h"

namespace tovi {
namespace {

int scanNearest(const std::vector<Rgb>& palette, int r, int g, int b) {
  int best = -1, bestD = 0;
  for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
    const Rgb& p = palette[static_cast<std::size_t>(i)];
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    const int d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

struct PaletteCase {
  std::string name;
  std::vector<Rgb> palette;
};

std::vector<PaletteCase> paletteCases() {
  std::vector<PaletteCase> cases;
  cases.push_back({"one colour", {{200, 10, 90}}});
  cases.push_back({"corners of the cube", {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}});
  // Equal entries and entries at equal distance from many points: the
  // lower index must win.
  cases.push_back({"duplicates and ties", {{100, 100, 100}, {100, 100, 100}, {98, 100, 100}, {102, 100, 100},
                                           {100, 96, 100}, {100, 104, 100}, {0, 0, 0}, {100, 100, 100}}});
  std::mt19937 random(37);
  std::uniform_int_distribution<int> level(0, 255);
  std::vector<Rgb> spread, clustered, edges;
  for (int i = 0; i < 254; ++i) {
    spread.push_back({static_cast<std::uint8_t>(level(random)), static_cast<std::uint8_t>(level(random)),
                      static_cast<std::uint8_t>(level(random))});
  }
  // A photo's palette: most entries crowded into a small part of the
  // cube, a few dozen candidates per cell.
  std::uniform_int_distribution<int> near(96, 127);
  for (int i = 0; i < 254; ++i) {
    clustered.push_back({static_cast<std::uint8_t>(near(random)), static_cast<std::uint8_t>(near(random)),
                         static_cast<std::uint8_t>(i % 3 == 0 ? level(random) : near(random))});
  }
  // Entries on cell and block boundaries (multiples of 8 and 16, and one
  // below them), where the bounds are tight.
  for (int i = 0; i < 250; ++i) {
    const auto edge = [&](int k) { return static_cast<std::uint8_t>(std::min(255, (k % 17) * 16 - (k % 2))); };
    edges.push_back({edge(i), edge(i * 7 + 3), edge(i * 13 + 5)});
  }
  cases.push_back({"254 spread colours", spread});
  cases.push_back({"254 clustered colours", clustered});
  cases.push_back({"colours on cell edges", edges});
  return cases;
}

TEST(PaletteLookup, CellsBuiltAheadAndOneAtATimeFindTheNearestEntry) {
  const testing::ScopedCores cores(4);
  std::vector<std::uint8_t> every(PaletteLookup::gridCells, 1);
  for (const PaletteCase& c : paletteCases()) {
    PaletteLookup ahead(c.palette);
    ahead.buildCells(every.data());
    PaletteLookup lazy(c.palette);
    PaletteLookup sharing = PaletteLookup::sharing(ahead);
    int wrong = 0;
    // Every cell, at its corners and inside it; 5 is not a divisor of 8.
    for (int r = 0; r < 256; r += 5) {
      for (int g = 0; g < 256; g += 5) {
        for (int b = 0; b < 256; b += 5) {
          const int want = scanNearest(c.palette, r, g, b);
          wrong += ahead.nearest(r, g, b) != want;
          wrong += lazy.nearest(r, g, b) != want;
          wrong += sharing.nearest(r, g, b) != want;
        }
      }
    }
    for (int v : {0, 7, 8, 15, 16, 127, 128, 247, 248, 255}) {
      const int want = scanNearest(c.palette, v, 255 - v, v);
      wrong += ahead.nearest(v, 255 - v, v) != want;
      wrong += lazy.nearest(v, 255 - v, v) != want;
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

}  // namespace
}  // namespace tovi
