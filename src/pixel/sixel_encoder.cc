#include "pixel/sixel_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixel/band_pieces.h"
#include "pixel/sixel_palette.h"
#include "terminal/escapes.h"
#include "text/decimal.h"

namespace tovi {

namespace {

// Channel in percent of the alpha-premultiplied 16-bit value, truncated:
// the terminal has no alpha, so a half-transparent colour shows darker.
unsigned percent(unsigned c, unsigned a) {
  const std::uint64_t premultiplied = std::uint64_t{c} * 257 * (a * 257) / 65535;
  return static_cast<unsigned>(premultiplied * 100 / 65535);
}

// Appends `n` copies of `c`: up to three literally (as short as "!n c"),
// longer runs as "!n c"; a run above 255 goes out as repeats of 255 and a
// remainder, so no repeat count exceeds what small decoders accept.
char* writeRun(char* p, char c, unsigned n) {
  while (n > 255) {
    *p++ = '!';
    *p++ = '2';
    *p++ = '5';
    *p++ = '5';
    *p++ = c;
    n -= 255;
  }
  if (n > 3) {
    *p++ = '!';
    p = writeInt(p, n);
    *p++ = c;
  } else {
    for (unsigned i = 0; i < n; ++i) *p++ = c;
  }
  return p;
}

constexpr std::uint64_t onePerByte = 0x0101010101010101ull;

// The 6-bit sixel mask of the rows of a band column whose register byte
// equals `k` (bit 0 = top row): a zero-byte test on column ^ broadcast(k),
// then the eight byte flags gathered into one byte by a multiply.
unsigned columnMask(std::uint64_t column, std::uint64_t broadcastK) {
  const std::uint64_t x = column ^ broadcastK;
  const std::uint64_t nonZero = ((x & (onePerByte * 0x7F)) + onePerByte * 0x7F) | x;
  const std::uint64_t zero = ~nonZero & (onePerByte * 0x80);
  return static_cast<unsigned>(((zero >> 7) * 0x0102040810204080ull) >> 56);
}

}  // namespace

void encodeSixel(std::string& out, const Image& picture, int width, int height, bool dither) {
  if (picture.empty()) return;
  const int w = width >= 1 ? width : picture.width();
  const int h = height >= 1 ? height : picture.height();
  const int readW = std::min(w, picture.width());
  const int readH = std::min(h, picture.height());
  const SixelPalette palette = chooseSixelPalette(picture, readW, readH, dither);
  const int registers = static_cast<int>(palette.colours.size());

  out.reserve(out.size() + 64 + 24 * static_cast<std::size_t>(registers) +
              std::min<std::size_t>(static_cast<std::size_t>(readW) * readH / 2, 64u << 20));
  char head[64];
  char* p = head;
  for (char c : escapes::sixelStart) *p++ = c;
  p = writeInt(p, static_cast<unsigned>(w));
  *p++ = ';';
  p = writeInt(p, static_cast<unsigned>(h));
  out.append(head, p);
  for (int k = 0; k < registers; ++k) {
    const auto& c = palette.colours[static_cast<std::size_t>(k)];
    p = head;
    *p++ = '#';
    p = writeInt(p, static_cast<unsigned>(k + 1));
    *p++ = ';';
    *p++ = '2';
    for (int ch = 0; ch < 3; ++ch) {
      *p++ = ';';
      p = writeInt(p, percent(c[ch], c[3]));
    }
    out.append(head, p);
  }

  // Per band: each column's six register bytes packed into one word, and
  // for every register a bit for each column it paints, so a colour row
  // visits only its own columns: absent colours cost nothing, the columns
  // between go out as one run of empty sixels, and a row stops at its last
  // painted column.
  // Bands b0 to b1 - 1 go to `dst`, each colour row after the first of the
  // range with a "$" before it; returns whether the range selected any.
  const std::size_t cols = static_cast<std::size_t>(readW);
  const auto encodeBands = [&](int b0, int b1, std::string& dst) {
    std::vector<std::uint64_t> words(cols);
    const std::size_t wordsPerColour = (cols + 63) / 64;
    std::vector<std::uint64_t> painted(256 * wordsPerColour, 0);
    // Worst case of one band: every register present, a full row each, plus
    // "$#nnn". Run-length coding never makes a row longer than its columns.
    const std::size_t bandBound = 256 * (cols + 8);
    std::unique_ptr<char[]> scratch(new char[bandBound]);
    bool firstSelection = true;
    for (int band = b0; band < b1; ++band) {
      if (band > 0) dst.push_back('-');
      const int y0 = band * 6;
      const int rows = std::min(6, readH - y0);
      if (rows <= 0) continue;
      std::fill(words.begin(), words.end(), 0);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* src = palette.indices.get() + static_cast<std::size_t>(y0 + r) * cols;
        for (std::size_t x = 0; x < cols; ++x) words[x] |= std::uint64_t{src[x]} << (8 * r);
        // A run of one colour within a word of columns is marked at once:
        // neighbours mostly share their colour, and marking each pixel in
        // memory would make every mark wait for the one before.
        std::size_t at = src[0] * wordsPerColour;
        std::uint64_t marks = 0;
        for (std::size_t x = 0; x < cols; ++x) {
          const std::size_t here = src[x] * wordsPerColour + x / 64;
          if (here != at) {
            painted[at] |= marks;
            at = here;
            marks = 0;
          }
          marks |= std::uint64_t{1} << (x % 64);
        }
        painted[at] |= marks;
      }
      std::fill_n(painted.begin(), wordsPerColour, 0);  // the unpainted pixels' byte, 0
      char* p = scratch.get();
      for (unsigned v = 1; v < 256; ++v) {
        std::uint64_t* bits = painted.data() + v * wordsPerColour;
        std::size_t word = 0;
        while (word < wordsPerColour && bits[word] == 0) ++word;
        if (word == wordsPerColour) continue;
        if (!firstSelection) *p++ = '$';
        firstSelection = false;
        *p++ = '#';
        p = writeInt(p, v + 1);
        char run = '?';
        unsigned count = 0;
        std::size_t next = 0;  // the first column not written yet
        const std::uint64_t broadcast = onePerByte * v;
        for (; word < wordsPerColour; ++word) {
          for (std::uint64_t b = bits[word]; b != 0; b &= b - 1) {
            const std::size_t x = word * 64 + static_cast<std::size_t>(std::countr_zero(b));
            if (x > next) {  // columns this colour leaves empty
              const auto gap = static_cast<unsigned>(x - next);
              if (run == '?') {
                count += gap;
              } else {
                p = writeRun(p, run, count);
                run = '?';
                count = gap;
              }
            }
            const char c = static_cast<char>(63 + columnMask(words[x], broadcast));
            if (c == run) {
              ++count;
            } else {
              p = writeRun(p, run, count);
              run = c;
              count = 1;
            }
            next = x + 1;
          }
          bits[word] = 0;
        }
        p = writeRun(p, run, count);
      }
      dst.append(scratch.get(), p);
    }
    return !firstSelection;
  };
  // Ranges of bands side by side, each into a string of its own (the
  // first into `out`): a range's first colour row gets the "$" it needs
  // when an earlier range selected a colour, after its leading band
  // separators.
  const int bands = (h + 5) / 6;
  const std::size_t pixels = cols * static_cast<std::size_t>(readH);
  const int pieces = bandPieces(bands, pixels, readW);
  std::vector<std::string> later(static_cast<std::size_t>(pieces > 1 ? pieces - 1 : 0));
  std::unique_ptr<bool[]> selected(new bool[static_cast<std::size_t>(pieces)]());
  inBandPieces(bands, pieces, [&](int piece, int b0, int b1) {
    if (piece == 0) {
      selected[0] = encodeBands(b0, b1, out);
    } else {
      std::string& dst = later[static_cast<std::size_t>(piece - 1)];
      dst.reserve(std::min<std::size_t>(pixels / 2 / static_cast<std::size_t>(pieces), 32u << 20));
      selected[static_cast<std::size_t>(piece)] = encodeBands(b0, b1, dst);
    }
  });
  bool anySelected = selected[0];
  for (int piece = 1; piece < pieces; ++piece) {
    const std::string& part = later[static_cast<std::size_t>(piece - 1)];
    if (anySelected && selected[static_cast<std::size_t>(piece)]) {
      const std::size_t at = part.find('#');
      out.append(part, 0, at);
      out.push_back('$');
      out.append(part, at, std::string::npos);
    } else {
      out.append(part);
    }
    anySelected = anySelected || selected[static_cast<std::size_t>(piece)];
  }
  out.append(escapes::stringTerminator);
}

}  // namespace tovi
