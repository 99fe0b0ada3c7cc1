// The text renderers (true colour, grey, 256 colours, ascii) on small
// arbitrary pictures and settings. The output has one line per text row
// the renderer asks for, each of exactly as many cells as its width: with
// the SGR sequences taken out, a colour line is the cell text once per
// cell and an ascii line is one ramp code point per cell. Every line is
// valid UTF-8 when the cell text is, and ends with the attribute reset in
// the colour modes. A picture already at the grid's size, not turned nor
// dithered, shows its own pixels in true colour. appendTerminalLines gives
// the same lines as renderTerminal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "render/code_points.h"
#include "render/render_terminal.h"
#include "support/fuzz_input.h"

namespace {

using tovi::Image;
using tovi::ImageRenderer;
using tovi::TextMode;

[[noreturn]] void finding() { std::abort(); }

// The line without its CSI sequences; their parameters go to params, one
// list per sequence.
std::string withoutSgr(std::string_view line, std::vector<std::vector<int>>& params) {
  std::string text;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '\x1b') {
      text.push_back(line[i++]);
      continue;
    }
    if (i + 1 >= line.size() || line[i + 1] != '[') finding();
    i += 2;
    std::vector<int> list{0};
    for (;; ++i) {
      if (i >= line.size()) finding();
      const char c = line[i];
      if (c >= '0' && c <= '9') {
        list.back() = list.back() * 10 + (c - '0');
        if (list.back() > 255) finding();
      } else if (c == ';') {
        list.push_back(0);
      } else if (c == 'm') {
        ++i;
        break;
      } else {
        finding();
      }
    }
    params.push_back(std::move(list));
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovi::fuzzing::FuzzInput in(data, size);
  ImageRenderer r;
  r.width = in.range(1, 24);
  r.height = in.range(1, 12);
  static constexpr TextMode modes[] = {TextMode::rgb, TextMode::grayscale, TextMode::palette256,
                                       TextMode::ascii};
  r.mode = modes[in.range(0, 3)];
  r.invert = in.flag();
  r.rotate = in.range(0, 3) * 90;
  r.dither = in.flag();
  const bool exactSize = in.flag();
  // The cell text and ramp come from the input, without control bytes (the
  // option values reaching here have none).
  const auto printable = [](std::string s) {
    for (char& c : s) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '.';
    }
    return s;
  };
  const int characterKind = in.range(0, 3);
  if (characterKind == 1) r.character = "";
  if (characterKind >= 2) r.character = printable(in.text(in.range(0, 9)));
  if (in.flag()) r.asciiChars = printable(in.text(in.range(0, 12)));
  Image picture = exactSize ? tovi::fuzzing::pictureFrom(in, 1, 1) : tovi::fuzzing::pictureFrom(in, 40, 40);
  if (exactSize) {
    // Refilled at the grid's own pixel size from the rest of the input.
    Image sized = Image::uninitialized(r.width, 2 * r.height);
    for (std::size_t i = 0; i < sized.byteSize(); ++i) sized.data()[i] = in.byte();
    picture = std::move(sized);
  }

  const std::vector<std::string> rows = tovi::renderTerminal(r, picture);
  if (rows.size() != static_cast<std::size_t>(r.height)) finding();
  std::string all;
  if (tovi::appendTerminalLines(r, picture, all, "> ") != rows.size()) finding();
  std::string expectedAll;
  for (const std::string& row : rows) expectedAll += "> " + row + "\n";
  if (all != expectedAll) finding();

  const std::string_view cell =
      r.character.empty() ? std::string_view(tovi::upperHalfBlock) : std::string_view(r.character);
  const bool cellUtf8 = tovi::fuzzing::validUtf8(cell);
  // The ramp as the renderer takes it: the cell text when that is not the
  // half block, else the ramp setting, "@" when empty.
  const std::string& rampSource =
      !r.character.empty() && r.character != tovi::upperHalfBlock ? r.character : r.asciiChars;
  const std::vector<std::string> ramp = tovi::splitCodePoints(rampSource.empty() ? "@" : rampSource);
  const bool plain = exactSize && r.rotate == 0 && !r.dither;

  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::string& row = rows[y];
    if (r.mode == TextMode::ascii) {
      if (!tovi::fuzzing::validUtf8(row)) finding();
      const std::vector<std::string> points = tovi::splitCodePoints(row);
      if (points.size() != static_cast<std::size_t>(r.width)) finding();
      for (const std::string& p : points) {
        bool inRamp = false;
        for (const std::string& step : ramp) inRamp = inRamp || step == p;
        if (!inRamp) finding();
      }
      continue;
    }
    if (cellUtf8 && !tovi::fuzzing::validUtf8(row)) finding();
    if (!row.ends_with("\x1b[0m")) finding();
    std::vector<std::vector<int>> params;
    const std::string text = withoutSgr(row, params);
    std::string expected;
    for (int x = 0; x < r.width; ++x) expected += cell;
    if (text != expected) finding();
    // One SGR per cell, then the reset.
    if (params.size() != static_cast<std::size_t>(r.width) + 1) finding();
    for (int x = 0; x < r.width; ++x) {
      const std::vector<int>& p = params[static_cast<std::size_t>(x)];
      const bool paletted = r.mode == TextMode::palette256;
      if (p.size() != (paletted ? 6u : 10u)) finding();
      if (p[0] != 38 || p[1] != (paletted ? 5 : 2)) finding();
      const std::size_t bg = paletted ? 3 : 5;
      if (p[bg] != 48 || p[bg + 1] != (paletted ? 5 : 2)) finding();
      if (r.mode == TextMode::grayscale && (p[2] != p[3] || p[3] != p[4] || p[7] != p[8] || p[8] != p[9])) {
        finding();
      }
      if (plain && r.mode == TextMode::rgb) {
        const std::uint8_t mask = r.invert ? 0xFF : 0;
        const int py = static_cast<int>(2 * y);
        const std::uint8_t* top = picture.pixel(x, py);
        const std::uint8_t* bottom = picture.pixel(x, py + 1);
        for (int ch = 0; ch < 3; ++ch) {
          if (p[2 + static_cast<std::size_t>(ch)] != (top[ch] ^ mask)) finding();
          if (p[7 + static_cast<std::size_t>(ch)] != (bottom[ch] ^ mask)) finding();
        }
      }
    }
    if (params.back() != std::vector<int>{0}) finding();
  }
  return 0;
}
