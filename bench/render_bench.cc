// Text-cell rendering and Floyd-Steinberg dithering.
//
// The cell benchmarks hand renderTerminal a picture that already has the
// grid's pixel size, so they time the cell writer alone (the resampler is
// skipped for such pictures); BM_RenderPhoto times the whole path from a
// full-HD picture. Noise is the worst case for the writer: mostly
// three-digit channel values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "image/image.h"
#include "render/dither.h"
#include "plan/draw_settings.h"
#include "render/render_terminal.h"

namespace {

tovi::Image noise(int w, int h) {
  std::mt19937 rng(42);
  tovi::Image img = tovi::Image::uninitialized(w, h);
  for (std::size_t i = 0; i < img.byteSize(); ++i) {
    img.data()[i] = static_cast<std::uint8_t>(rng());
  }
  return img;
}

// A smooth picture, closer to a photograph than noise.
tovi::Image gradient(int w, int h) {
  tovi::Image img = tovi::Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x + y) * 255 / (w + h));
      p[3] = 255;
    }
  }
  return img;
}

const char* const modes[] = {"rgb", "256", "grayscale", "ascii"};

// Args: cells per row, text rows, mode index.
void BM_RenderCells(benchmark::State& state) {
  tovi::ImageRenderer r;
  r.width = static_cast<int>(state.range(0));
  r.height = static_cast<int>(state.range(1));
  r.mode = tovi::textModeOf(*tovi::modeNamed(modes[state.range(2)]));
  const tovi::Image picture = noise(r.width, 2 * r.height);
  for (auto _ : state) {
    auto rows = tovi::renderTerminal(r, picture);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetLabel(modes[state.range(2)]);
  state.SetItemsProcessed(state.iterations() * r.width * r.height);
  // Seconds per cell, shown with an SI prefix (n = nanoseconds).
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(r.width) * r.height,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderCells)
    ->ArgsProduct({{80}, {48}, {0, 1, 2, 3}})
    ->ArgsProduct({{400}, {200}, {0, 1, 2, 3}});

// Full path: a 1920 x 1080 picture into an 80 x 22 grid (resize included).
void BM_RenderPhoto(benchmark::State& state) {
  tovi::ImageRenderer r;
  r.width = 80;
  r.height = 22;
  r.dither = state.range(0) != 0;
  const tovi::Image picture = gradient(1920, 1080);
  for (auto _ : state) {
    auto rows = tovi::renderTerminal(r, picture);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetLabel(r.dither ? "dithered" : "plain");
}
BENCHMARK(BM_RenderPhoto)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FloydSteinberg(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const tovi::Image picture = state.range(2) ? gradient(w, h) : noise(w, h);
  for (auto _ : state) {
    tovi::Image out = tovi::applyFloydSteinberg(picture);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(state.range(2) ? "gradient" : "noise");
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_FloydSteinberg)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({400, 200, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
