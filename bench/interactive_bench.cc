// Paging in the interactive viewer. Every key press that moves decodes the
// file again and builds the whole frame (picture, status and help lines);
// BM_DecodeFile is the floor, the decode alone, and BM_ViewerFrame the
// frame in each mode for a terminal of 80 x 24 cells (the size the key
// press pays for besides the write to the terminal).
//
// The photo is BENCH_PHOTO, or a 5640 x 3172 JPEG from mate-backgrounds.
// bench/viewer.sh makes 4000 x 3000 photos and runs this on them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interactive/frame.h"
#include "sources/decode.h"

namespace {

std::string photo() {
  const char* named = std::getenv("BENCH_PHOTO");
  return named && *named ? named : "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
}

void BM_DecodeFile(benchmark::State& state) {
  const std::string path = photo();
  for (auto _ : state) {
    tovi::Image img = tovi::decodeFile(path);
    benchmark::DoNotOptimize(img.data());
  }
  state.SetLabel(path.substr(path.rfind('/') + 1));
}
BENCHMARK(BM_DecodeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* const modes[] = {"rgb", "256", "grayscale", "ascii", "tgp", "sixel"};

void BM_ViewerFrame(benchmark::State& state) {
  tovi::ViewerSettings settings;
  settings.mode = *tovi::modeNamed(modes[state.range(0)]);
  settings.character = "\xE2\x96\x80";
  settings.asciiChars = "@#%*+=-:. ";
  const std::vector<std::string> files = {photo()};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string frame;
    tovi::appendFrame(frame, settings, files, 0, 80, 24);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetLabel(modes[state.range(0)]);
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ViewerFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
