#include "terminal/sixel_strips.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <string>
#include <vector>

#include "terminal/escapes.h"
#include "text/decimal.h"

namespace tovi {

namespace {

// Steps over one character or a run of digits at `at`; false, `at` left
// anywhere, when it is not there.
bool skip(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

bool skipDigits(std::string_view s, std::size_t& at) {
  const std::size_t start = at;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
  return at > start;
}

}  // namespace

bool forEachSixelStrip(std::string_view stream, int cellHeight, std::size_t longest,
                       const std::function<void(std::string_view strip, int cellRow)>& strip) {
  using escapes::sixelStart;
  using escapes::stringTerminator;
  if (cellHeight <= 0 || !stream.starts_with(sixelStart) || !stream.ends_with(stringTerminator)) {
    return false;
  }
  std::size_t at = sixelStart.size();
  const std::size_t widthAt = at;
  if (!skipDigits(stream, at)) return false;
  const std::string_view width = stream.substr(widthAt, at - widthAt);
  if (!skip(stream, at, ';')) return false;
  const std::size_t heightAt = at;
  if (!skipDigits(stream, at)) return false;
  int height = 0;
  if (std::from_chars(stream.data() + heightAt, stream.data() + at, height).ec != std::errc()) return false;
  // The palette, #n;2;r;g;b for each register; the bands select registers
  // as #n alone.
  const std::size_t paletteAt = at;
  for (;;) {
    std::size_t p = at;
    if (!(skip(stream, p, '#') && skipDigits(stream, p) && skip(stream, p, ';') && skip(stream, p, '2') &&
          skip(stream, p, ';') && skipDigits(stream, p) && skip(stream, p, ';') && skipDigits(stream, p) &&
          skip(stream, p, ';') && skipDigits(stream, p))) {
      break;
    }
    at = p;
  }
  const std::string_view palette = stream.substr(paletteAt, at - paletteAt);
  const std::string_view body = stream.substr(at, stream.size() - stringTerminator.size() - at);
  if (body.find(escapes::escape) != std::string_view::npos) return false;

  // Each band of six pixel rows after the first follows a '-', which no
  // sixel, count or register number contains.
  std::vector<std::size_t> bandStarts = {0};
  for (std::size_t dash = body.find('-'); dash != std::string_view::npos; dash = body.find('-', dash + 1)) {
    bandStarts.push_back(dash + 1);
  }
  const int bands = static_cast<int>(bandStarts.size());
  if (bands != (height + 5) / 6) return false;
  const auto bandEnd = [&](int band) {
    return band + 1 < bands ? bandStarts[static_cast<std::size_t>(band) + 1] - 1 : body.size();
  };
  // The fewest bands that make whole cell rows: 17 (six rows) for cells of
  // 17 pixels, 3 (one row) for 18.
  const int unit = cellHeight / std::gcd(6, cellHeight);
  const std::size_t stripFixedBytes = sixelStart.size() + width.size() + 1 + 10 + palette.size() +
                                      stringTerminator.size();
  std::string text;
  for (int first = 0; first < bands;) {
    const auto bytes = [&](int end) {
      return stripFixedBytes + bandEnd(end - 1) - bandStarts[static_cast<std::size_t>(first)];
    };
    int end = std::min(first + unit, bands);
    while (end < bands && bytes(std::min(end + unit, bands)) <= longest) end = std::min(end + unit, bands);
    const std::size_t from = bandStarts[static_cast<std::size_t>(first)];
    text.clear();
    text += sixelStart;
    text += width;
    text += ';';
    appendInt(text, std::min(height - 6 * first, 6 * (end - first)));
    text += palette;
    text += body.substr(from, bandEnd(end - 1) - from);
    text += stringTerminator;
    strip(text, 6 * first / cellHeight);
    first = end;
  }
  return true;
}

}  // namespace tovi
