// The Sixel encoder and its palette on arbitrary pictures, read back
// by a strict reader of its own grammar. The stream must declare the size
// asked for, hold one band per six rows of it and no more columns than the
// picture has, define at most the registers the palette promises, paint
// every pixel that is not fully transparent exactly once and no other, and
// hold no byte outside the Sixel grammar. With at most 255 distinct
// colours, dithered or not, the registers are those exact colours in order
// of first appearance, and each pixel is painted with its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "pixel/sixel_encoder.h"
#include "pixel/sixel_output.h"
#include "support/fuzz_input.h"
#include "support/sixel_reader.h"

namespace {

using tovi::Image;
using tovi::fuzzing::FuzzInput;
using tovi::fuzzing::SixelPicture;
using tovi::fuzzing::SixelReader;

// The channel as the stream carries it: premultiplied by alpha in 16 bits,
// in whole percent, truncated.
int percentOf(unsigned c, unsigned a) {
  const std::uint64_t c16 = c * 257u, a16 = a * 257u;
  return static_cast<int>(c16 * a16 / 65535 * 100 / 65535);
}

[[noreturn]] void finding() { std::abort(); }

void checkEncode(const Image& picture, int width, int height, bool dither) {
  std::string out;
  tovi::encodeSixel(out, picture, width, height, dither);
  const int w = width >= 1 ? width : picture.width();
  const int h = height >= 1 ? height : picture.height();
  const int readW = std::min(w, picture.width());
  const int readH = std::min(h, picture.height());

  const SixelPicture six = SixelReader(out).read();
  if (!six.error.empty()) finding();
  if (six.width != w || six.height != h) finding();
  if (six.bands != (h + 5) / 6) finding();
  if (six.columns > readW) finding();
  const int registers = static_cast<int>(six.registers.size());
  if (registers < 1 || registers > 256) finding();
  // Register 1 is the transparent entry.
  if (six.registers[0] != std::array<int, 3>{0, 0, 0}) finding();

  // The distinct colours of the pixels read, in order of first appearance.
  std::unordered_map<std::uint32_t, int> index;
  std::vector<std::uint32_t> order;
  for (int y = 0; y < readH; ++y) {
    for (int x = 0; x < readW; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      if (p[3] == 0) continue;
      std::uint32_t key;
      std::memcpy(&key, p, 4);
      if (index.emplace(key, static_cast<int>(order.size())).second) order.push_back(key);
    }
  }
  const bool exact = order.size() <= 255;
  if (exact) {
    if (registers != static_cast<int>(order.size()) + 1) finding();
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::uint8_t c[4];
      std::memcpy(c, &order[i], 4);
      for (int ch = 0; ch < 3; ++ch) {
        if (six.registers[i + 1][static_cast<std::size_t>(ch)] != percentOf(c[ch], c[3])) finding();
      }
    }
  } else if (registers > 255 || registers - 1 > static_cast<int>(order.size())) {
    finding();
  }

  for (int y = 0; y < six.bands * 6; ++y) {
    for (int x = 0; x < w; ++x) {
      const int reg = six.painted[static_cast<std::size_t>(y) * w + x];
      const bool inside = x < readW && y < readH;
      if (!inside) {
        if (reg != 0) finding();
        continue;
      }
      const std::uint8_t* p = picture.pixel(x, y);
      if ((p[3] != 0) != (reg != 0)) finding();
      if (reg == 1) finding();  // the transparent entry paints nothing
      if (exact && reg != 0) {
        std::uint32_t key;
        std::memcpy(&key, p, 4);
        if (reg != index.at(key) + 2) finding();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // The configured size: 0 takes the picture's, anything else crops the
  // part read, or pads the raster past the picture.
  const int width = in.range(0, 40);
  const int height = in.range(0, 40);
  const bool dither = in.flag();
  const bool throughOutput = in.flag();
  const int rotate = in.range(0, 3) * 90;
  const bool invert = in.flag();
  // One input in four is blown up by whole pixels to a picture large
  // enough for the encoder to split its bands over two threads.
  const int zoom = in.range(0, 3) == 0 ? in.range(2, 8) : 1;
  const Image small = tovi::fuzzing::pictureFrom(in, 48, 48);
  Image picture = Image::uninitialized(small.width() * zoom, small.height() * zoom);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      std::memcpy(picture.pixel(x, y), small.pixel(x / zoom, y / zoom), 4);
    }
  }
  checkEncode(picture, zoom > 1 && width > 0 ? width * zoom : width,
              zoom > 1 && height > 0 ? height * zoom : height, dither);

  // The whole output path (turned, inverted, resized to the size asked)
  // still gives a stream of that raster size in the grammar.
  if (throughOutput && width >= 1 && height >= 1) {
    const std::string out = tovi::sixelStream(picture, width, height, rotate, invert, dither);
    const SixelPicture six = SixelReader(out).read();
    if (!six.error.empty() || six.width != width || six.height != height) finding();
    if (six.bands != (height + 5) / 6) finding();
  }
  return 0;
}
