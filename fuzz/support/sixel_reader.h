// A strict reader of the Sixel streams the encoder writes: the DCS
// introducer, raster attributes, colour definitions in the RGB percent
// form, then bands of colour rows. It keeps which register painted each
// pixel, and refuses anything a terminal would take differently from what
// was meant: a byte outside the grammar, a register used before it is
// defined, a pixel painted twice, a repeat count above 255.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::fuzzing {

struct SixelPicture {
  int width = 0;   // raster attributes
  int height = 0;
  std::vector<std::array<int, 3>> registers;  // register k at k - 1, percent RGB
  int bands = 0;                               // "-" separators plus one
  int columns = 0;                             // the widest colour row
  // Per pixel of width x (6 * bands) rows: the register painting it, 0 for
  // none.
  std::vector<int> painted;
  std::string error;  // empty when the stream was read whole
};

class SixelReader {
 public:
  explicit SixelReader(std::string_view s) : s_(s) {}

  SixelPicture read() {
    SixelPicture pic;
    if (!take("\x1bP0;0;8q\"1;1;")) return fail(pic, "no introducer and raster attributes");
    const auto w = number(), h = number2();
    if (!w || !h) return fail(pic, "bad raster size");
    pic.width = *w;
    pic.height = *h;
    while (at_ < s_.size() && s_[at_] == '#') {
      // "#k;2;r;g;b" defines; a bare "#k" selects and ends the definitions.
      const std::size_t mark = at_++;
      const auto k = number();
      if (!k) return fail(pic, "register without number");
      if (!take(";")) {
        at_ = mark;
        break;
      }
      if (!take("2;")) return fail(pic, "colour not in RGB form");
      std::array<int, 3> rgb{};
      for (int ch = 0; ch < 3; ++ch) {
        const auto v = number();
        if (!v || *v > 100) return fail(pic, "percent out of range");
        rgb[ch] = *v;
        if (ch < 2 && !take(";")) return fail(pic, "short colour");
      }
      if (*k != static_cast<int>(pic.registers.size()) + 1) return fail(pic, "registers out of order");
      pic.registers.push_back(rgb);
    }
    // Bands: the pixel grid grows by six rows at each "-".
    pic.bands = 1;
    pic.painted.assign(static_cast<std::size_t>(pic.width) * 6, 0);
    int colour = 0, x = 0;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == '\x1b') break;
      ++at_;
      if (c == '#') {
        const auto k = number();
        if (!k || *k < 1 || *k > static_cast<int>(pic.registers.size())) {
          return fail(pic, "undefined register selected");
        }
        colour = *k;
      } else if (c == '$') {
        x = 0;
      } else if (c == '-') {
        x = 0;
        ++pic.bands;
        pic.painted.resize(pic.painted.size() + static_cast<std::size_t>(pic.width) * 6, 0);
      } else if (c == '!') {
        const auto n = number();
        if (!n || *n < 1 || *n > 255) return fail(pic, "bad repeat count");
        if (at_ >= s_.size()) return fail(pic, "repeat without sixel");
        const char six = s_[at_++];
        if (!paint(pic, colour, x, six, *n)) return pic;
      } else if (!paint(pic, colour, x, c, 1)) {
        return pic;
      }
    }
    if (!take("\x1b\\") || at_ != s_.size()) return fail(pic, "no string terminator at the end");
    return pic;
  }

 private:
  static SixelPicture& fail(SixelPicture& pic, const char* why) {
    if (pic.error.empty()) pic.error = why;
    return pic;
  }

  bool paint(SixelPicture& pic, int colour, int& x, char six, int count) {
    if (six < '?' || six > '~') return fail(pic, "byte outside the Sixel grammar"), false;
    const int bits = six - '?';
    if (bits != 0 && colour == 0) return fail(pic, "pixels painted before a register was selected"), false;
    for (int i = 0; i < count; ++i, ++x) {
      if (x >= pic.width) return fail(pic, "column past the raster width"), false;
      pic.columns = std::max(pic.columns, x + 1);
      for (int r = 0; r < 6; ++r) {
        if ((bits >> r & 1) == 0) continue;
        int& cell = pic.painted[static_cast<std::size_t>((pic.bands - 1) * 6 + r) * pic.width + x];
        if (cell != 0) return fail(pic, "pixel painted twice"), false;
        cell = colour;
      }
    }
    return true;
  }

  bool take(std::string_view t) {
    if (s_.substr(at_, t.size()) != t) return false;
    at_ += t.size();
    return true;
  }
  // "<digits>;" is read as far as the digits.
  std::optional<int> number() {
    long v = 0;
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9' && at_ - start < 9) {
      v = v * 10 + (s_[at_++] - '0');
    }
    if (at_ == start) return std::nullopt;
    return static_cast<int>(v);
  }
  // The raster height: a number after the width's ";".
  std::optional<int> number2() {
    if (!take(";")) return std::nullopt;
    return number();
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace tovi::fuzzing
