// The resampler on photo-sized pictures: the hot path of every rendering.
// Counters: ns per source pixel (src_px) and per output pixel (dst_px).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "image/image.h"
#include "image/resample.h"
#include "image/resample_kernels.h"
#include "image/rotate.h"

namespace {

using tovi::Image;

// Smooth gradients under noise, like a photo; the optional alpha ramp
// makes every row translucent, the slow route.
Image photoLike(int w, int h, bool translucent) {
  Image img = Image::uninitialized(w, h);
  std::minstd_rand rng(42);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = img.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      const int n = static_cast<int>(rng() % 32);
      p[0] = static_cast<std::uint8_t>((x * 200 / w + n) & 255);
      p[1] = static_cast<std::uint8_t>((y * 200 / h + n) & 255);
      p[2] = static_cast<std::uint8_t>(((x + y) * 100 / (w + h) + n) & 255);
      p[3] = translucent ? static_cast<std::uint8_t>(x * 255 / w) : 255;
    }
  }
  return img;
}

void setCounters(benchmark::State& state, const Image& src, int w, int h) {
  const auto rate = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["ns_per_src_px"] =
      benchmark::Counter(static_cast<double>(src.width()) * src.height() * 1e-9, rate);
  state.counters["ns_per_dst_px"] = benchmark::Counter(static_cast<double>(w) * h * 1e-9, rate);
}

// Args: source w, h, target w, h, translucent.
void BM_Resize(benchmark::State& state) {
  const Image src = photoLike(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                              state.range(4) != 0);
  const int w = static_cast<int>(state.range(2));
  const int h = static_cast<int>(state.range(3));
  for (auto _ : state) benchmark::DoNotOptimize(tovi::resize(src, w, h));
  setCounters(state, src, w, h);
}
BENCHMARK(BM_Resize)
    ->Args({4000, 3000, 80, 60, 0})
    ->Args({4000, 3000, 1600, 1200, 0})
    ->Args({4000, 3000, 80, 60, 1})
    ->Args({4000, 3000, 1600, 1200, 1})
    ->Args({400, 300, 1600, 1200, 0})
    ->Args({1920, 1080, 200, 108, 0})
    ->Unit(benchmark::kMillisecond);

// Both pass orders with the best SIMD and the portable kernels, for the
// cost model in resample.cc. Args: source w, h, target w, h, vertical
// first, portable, translucent.
void BM_ResizeRoute(benchmark::State& state) {
  const Image src = photoLike(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                              state.range(6) != 0);
  const int w = static_cast<int>(state.range(2));
  const int h = static_cast<int>(state.range(3));
  const auto order = state.range(4) ? tovi::PassOrder::verticalFirst
                                    : tovi::PassOrder::horizontalFirst;
  const tovi::ResampleKernels* simd = tovi::avx2Kernels() ? tovi::avx2Kernels() : tovi::sse2Kernels();
  const tovi::ResampleKernels& kernels =
      (state.range(5) || simd == nullptr) ? tovi::portableKernels() : *simd;
  for (auto _ : state) benchmark::DoNotOptimize(tovi::resizeWith(src, w, h, kernels, order));
  setCounters(state, src, w, h);
}
BENCHMARK(BM_ResizeRoute)
    ->ArgsProduct({{4000}, {3000}, {80, 1600}, {60, 1200}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Rotate90(benchmark::State& state) {
  const Image src = photoLike(4000, 3000, false);
  for (auto _ : state) benchmark::DoNotOptimize(tovi::rotate90(src));
  setCounters(state, src, src.height(), src.width());
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond);

}  // namespace
