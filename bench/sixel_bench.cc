// Sixel encoding of photographs at typical terminal sizes. The photo is
// decoded and resized once outside the timed loop, so only the encoder
// (palette, mapping, bands) is measured. Falls back to a synthetic
// picture when the photo is not installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "image/image.h"
#include "image/resample.h"
#include "pixel/sixel_encoder.h"
#include "sources/decode.h"

namespace {

const char* const photoPath = "/usr/share/backgrounds/mate/nature/Garden.jpg";

tovi::Image photo(int w, int h) {
  if (std::ifstream(photoPath)) {
    const tovi::Image full = tovi::decodeFile(photoPath);
    return tovi::resize(full, w, h);
  }
  tovi::Image img = tovi::Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 255);
      p[3] = 255;
    }
  }
  return img;
}

// Args: width, height, dither.
void BM_SixelPhoto(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const bool dither = state.range(2) != 0;
  const tovi::Image picture = photo(w, h);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    tovi::encodeSixel(out, picture, w, h, dither);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * w * h);
  state.SetLabel(dither ? "dithered" : "nearest");
}
BENCHMARK(BM_SixelPhoto)
    ->Args({800, 400, 0})
    ->Args({800, 400, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// Few colours: the exact palette path, dominated by the band writer.
void BM_SixelFewColours(benchmark::State& state) {
  const int w = 1920, h = 1080;
  tovi::Image picture = tovi::Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[0] = static_cast<std::uint8_t>((x / 128) * 16);
      p[1] = static_cast<std::uint8_t>((y / 128) * 16);
      p[2] = 100;
      p[3] = 255;
    }
  }
  for (auto _ : state) {
    std::string out;
    tovi::encodeSixel(out, picture, w, h, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_SixelFewColours)->Unit(benchmark::kMillisecond);

}  // namespace
