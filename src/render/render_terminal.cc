#include "render/render_terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "image/resample.h"
#include "image/rotate.h"
#include "render/code_points.h"
#include "render/decimal_table.h"
#include "render/dither.h"
#include "render/luma.h"
#include "render/rgb_to_256.h"
#include "terminal/escapes.h"

namespace tovi {

namespace {

// SGR openers padded to eight bytes: each is written with one fixed-size
// store and the pointer advanced by its true length; the padding is
// overwritten by what follows.
struct Padded {
  char bytes[8];
  std::size_t length;
};
// Made at compile time: an opener longer than the padding stops the build.
consteval Padded padded(std::string_view text) {
  if (text.size() > sizeof(Padded::bytes)) throw "an SGR opener longer than its padding";
  Padded p{};
  for (std::size_t i = 0; i < text.size(); ++i) p.bytes[i] = text[i];
  p.length = text.size();
  return p;
}
constexpr Padded trueColourForeground = padded(escapes::trueColourForeground);
constexpr Padded trueColourBackground = padded(escapes::trueColourBackground);
constexpr Padded paletteForeground = padded(escapes::paletteForeground);
constexpr Padded paletteBackground = padded(escapes::paletteBackground);
constexpr std::string_view attributeReset = escapes::attributesOff;

inline char* put(char* p, const Padded& s) {
  std::memcpy(p, s.bytes, 8);
  return p + s.length;
}

// Worst-case bytes of one cell before its text: "\x1b[38;2;" + "255;255;255"
// + ";48;2;" + "255;255;255" + "m" for true colour (grey included), and the
// same with one index per colour for the palette.
constexpr std::size_t trueColourCellMax = 7 + 11 + 6 + 11 + 1;
constexpr std::size_t paletteCellMax = 7 + 3 + 6 + 3 + 1;
// Room for the fixed-size stores that run past the last byte written.
constexpr std::size_t storeSlack = 8;

// What a colour cell prints after its SGR sequence. Texts of up to eight
// bytes (the half block is three) are kept padded so one store writes them.
struct CellText {
  std::string_view text;
  char padded[8] = {};

  explicit CellText(std::string_view t) : text(t) {
    if (t.size() <= sizeof padded) std::memcpy(padded, t.data(), t.size());
  }
  char* put(char* p) const {
    if (text.size() <= sizeof padded) {
      std::memcpy(p, padded, sizeof padded);
    } else {
      std::memcpy(p, text.data(), text.size());
    }
    return p + text.size();
  }
};

// One ramp step: a code point's UTF-8 bytes, padded to four.
struct RampStep {
  char bytes[4] = {};
  std::uint8_t length = 0;
};

// The row writers. `top` and `bottom` are RGBA rows of `w` pixels (the same
// row for the last line of an odd-height picture); `mask` is 0xFF when
// inverting, since 255 - v == v ^ 0xFF for a byte.

char* trueColourRow(char* p, const std::uint8_t* top, const std::uint8_t* bottom, int w,
                    std::uint8_t mask, const CellText& text) {
  for (int x = 0; x < w; ++x, top += 4, bottom += 4) {
    p = put(p, trueColourForeground);
    p = putDecimal(p, top[0] ^ mask);
    p = putDecimal(p, top[1] ^ mask);
    p = putDecimal(p, top[2] ^ mask);
    p = put(p, trueColourBackground);
    p = putDecimal(p, bottom[0] ^ mask);
    p = putDecimal(p, bottom[1] ^ mask);
    p = putDecimal(p, bottom[2] ^ mask);
    p[-1] = 'm';  // the last parameter's ';' becomes the final byte
    p = text.put(p);
  }
  return p;
}

// Grey truncated toward zero, not rounded: level 128 gives 127.
inline std::uint8_t greyByte(const std::uint8_t* px, std::uint8_t mask) {
  return static_cast<std::uint8_t>(
      static_cast<int>(luma(px[0] ^ mask, px[1] ^ mask, px[2] ^ mask)));
}

char* greyRow(char* p, const std::uint8_t* top, const std::uint8_t* bottom, int w,
              std::uint8_t mask, const CellText& text) {
  for (int x = 0; x < w; ++x, top += 4, bottom += 4) {
    const std::uint8_t gt = greyByte(top, mask);
    const std::uint8_t gb = greyByte(bottom, mask);
    p = put(p, trueColourForeground);
    p = putDecimal(p, gt);
    p = putDecimal(p, gt);
    p = putDecimal(p, gt);
    p = put(p, trueColourBackground);
    p = putDecimal(p, gb);
    p = putDecimal(p, gb);
    p = putDecimal(p, gb);
    p[-1] = 'm';
    p = text.put(p);
  }
  return p;
}

char* paletteRow(char* p, const std::uint8_t* top, const std::uint8_t* bottom, int w,
                 std::uint8_t mask, const CellText& text) {
  for (int x = 0; x < w; ++x, top += 4, bottom += 4) {
    const int fg = rgbTo256(top[0] ^ mask, top[1] ^ mask, top[2] ^ mask);
    const int bg = rgbTo256(bottom[0] ^ mask, bottom[1] ^ mask, bottom[2] ^ mask);
    p = put(p, paletteForeground);
    p = putDecimal(p, static_cast<std::uint8_t>(fg));
    p = put(p, paletteBackground);
    p = putDecimal(p, static_cast<std::uint8_t>(bg));
    p[-1] = 'm';
    p = text.put(p);
  }
  return p;
}

char* asciiRow(char* p, const std::uint8_t* top, const std::uint8_t* bottom, int w,
               std::uint8_t mask, const RampStep* ramp, int n) {
  const double steps = n;
  for (int x = 0; x < w; ++x, top += 4, bottom += 4) {
    const double gt = luma(top[0] ^ mask, top[1] ^ mask, top[2] ^ mask);
    const double gb = luma(bottom[0] ^ mask, bottom[1] ^ mask, bottom[2] ^ mask);
    const double average = (gt + gb) / 2;
    // Multiply first, then divide, then truncate: grey 127.5 of ten steps
    // is step 5. Pure white would be step n, hence the clamp.
    int index = static_cast<int>((average * steps) / 255);
    if (index >= n) index = n - 1;
    std::memcpy(p, ramp[index].bytes, 4);
    p += ramp[index].length;
  }
  return p;
}

std::vector<RampStep> buildRamp(const ImageRenderer& renderer) {
  const std::string& source =
      !renderer.character.empty() && renderer.character != upperHalfBlock
          ? renderer.character
          : renderer.asciiChars;
  std::vector<RampStep> ramp;
  for (const std::string& point : splitCodePoints(source.empty() ? "@" : source)) {
    RampStep step;
    std::memcpy(step.bytes, point.data(), point.size());
    step.length = static_cast<std::uint8_t>(point.size());
    ramp.push_back(step);
  }
  return ramp;
}

// The longest text one cell can take in the renderer's mode.
std::size_t cellBytesMax(TextMode kind, const CellText& text, const std::vector<RampStep>& ramp) {
  switch (kind) {
    case TextMode::rgb:
    case TextMode::grayscale:
      return trueColourCellMax + text.text.size();
    case TextMode::palette256:
      return paletteCellMax + text.text.size();
    case TextMode::ascii:
      break;
  }
  std::size_t longest = 1;
  for (const RampStep& step : ramp) longest = std::max<std::size_t>(longest, step.length);
  return longest;
}

std::string_view cellTextOf(const ImageRenderer& renderer) {
  return renderer.character.empty() ? std::string_view(upperHalfBlock)
                                    : std::string_view(renderer.character);
}

// Renders every text row into a scratch buffer and hands it to emit(data,
// length), top to bottom; an empty picture emits nothing.
template <typename Emit>
void renderRows(const ImageRenderer& renderer, const Image& picture, Emit&& emit) {
  // Each stage either passes the picture on untouched or leaves its result
  // in a local it owns; `current` follows the newest.
  Image turned;
  const Image* current = &rotateImage(picture, renderer.rotate, turned);

  // Dithering works at full resolution, before the resize, in every mode.
  Image dithered;
  if (renderer.dither) {
    dithered = applyFloydSteinberg(*current);
    current = &dithered;
    turned = Image();
  }

  // A picture that already has the grid's pixel size would only be copied
  // by the resampler, so it is used as it is.
  const int targetW = renderer.width;
  const int targetH = 2 * renderer.height;
  Image resized;
  if (!(targetW > 0 && targetH > 0 && current->width() == targetW &&
        current->height() == targetH)) {
    resized = resize(*current, targetW, targetH);
    current = &resized;
    turned = Image();
    dithered = Image();
  }

  const Image& img = *current;
  if (img.empty()) return;
  const int w = img.width();
  const int h = img.height();

  const TextMode kind = renderer.mode;
  const CellText text(cellTextOf(renderer));
  std::vector<RampStep> ramp;
  if (kind == TextMode::ascii) ramp = buildRamp(renderer);

  const std::size_t cellMax = cellBytesMax(kind, text, ramp);
  const std::size_t rowMax =
      static_cast<std::size_t>(w) * cellMax + attributeReset.size() + storeSlack;
  // One scratch row sized for the worst case; each finished row is handed
  // on at its exact length.
  const auto scratch = std::make_unique_for_overwrite<char[]>(rowMax);

  const std::uint8_t mask = renderer.invert ? 0xFF : 0x00;
  for (int y = 0; y < h; y += 2) {
    const std::uint8_t* top = img.row(y);
    const std::uint8_t* bottom = y + 1 < h ? img.row(y + 1) : top;
    char* p = scratch.get();
    switch (kind) {
      case TextMode::rgb:
        p = trueColourRow(p, top, bottom, w, mask, text);
        break;
      case TextMode::grayscale:
        p = greyRow(p, top, bottom, w, mask, text);
        break;
      case TextMode::palette256:
        p = paletteRow(p, top, bottom, w, mask, text);
        break;
      case TextMode::ascii:
        p = asciiRow(p, top, bottom, w, mask, ramp.data(), static_cast<int>(ramp.size()));
        break;
    }
    if (kind != TextMode::ascii) {
      std::memcpy(p, attributeReset.data(), attributeReset.size());
      p += attributeReset.size();
    }
    emit(scratch.get(), static_cast<std::size_t>(p - scratch.get()));
  }
}

// The longest text of the whole grid, each row after linePrefix and ended
// by a line feed; 0 for an empty grid.
double textBytesMax(const ImageRenderer& renderer, std::size_t linePrefix) {
  if (renderer.width <= 0 || renderer.height <= 0) return 0;
  const CellText text(cellTextOf(renderer));
  std::vector<RampStep> ramp;
  if (renderer.mode == TextMode::ascii) ramp = buildRamp(renderer);
  const double cells = static_cast<double>(renderer.width) * renderer.height;
  const double perRow = static_cast<double>(linePrefix + attributeReset.size() + 1);
  return cells * static_cast<double>(cellBytesMax(renderer.mode, text, ramp)) +
         renderer.height * perRow;
}

}  // namespace

std::vector<std::string> renderTerminal(const ImageRenderer& renderer, const Image& picture) {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(std::max(2 * renderer.height, 0) + 1) / 2);
  renderRows(renderer, picture, [&](const char* data, std::size_t n) { rows.emplace_back(data, n); });
  return rows;
}

double renderingBytes(const ImageRenderer& renderer) {
  if (renderer.width <= 0 || renderer.height <= 0) return 0;
  const double pixels = static_cast<double>(renderer.width) * renderer.height * 2 * 4;
  return pixels + textBytesMax(renderer, 0);
}

double renderingBytes(const ImageRenderer& renderer, int pictureW, int pictureH) {
  if ((renderer.width <= 0 && renderer.height <= 0) || pictureW <= 0 || pictureH <= 0) return 0;
  if (renderer.rotate.quarter()) std::swap(pictureW, pictureH);
  const double picture = 4.0 * pictureW * pictureH;
  const bool turns = renderer.rotate.any();
  // A grid with no rows (or columns) still resizes to one pixel row (or
  // column).
  const int targetW = std::max(1, renderer.width);
  const int targetH = std::max(1, 2 * renderer.height);
  const double copies = (turns ? picture : 0) + (renderer.dither ? picture : 0);
  return copies + 4.0 * targetW * targetH + resizeWorkingBytes(pictureW, pictureH, targetW, targetH) +
         textBytesMax(renderer, 0);
}

std::size_t appendTerminalLines(const ImageRenderer& renderer, const Image& picture,
                                std::string& out, std::string_view linePrefix) {
  // Room for the longest text at once: the pages of what is not written are
  // never touched, and the text is not copied as it grows.
  const double most = textBytesMax(renderer, linePrefix.size());
  if (most > 0 && most < static_cast<double>(out.max_size() - out.size())) {
    out.reserve(out.size() + static_cast<std::size_t>(most));
  }
  std::size_t rows = 0;
  renderRows(renderer, picture, [&](const char* data, std::size_t n) {
    out += linePrefix;
    out.append(data, n);
    out += '\n';
    ++rows;
  });
  return rows;
}

}  // namespace tovi
