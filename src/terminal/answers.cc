#include "terminal/answers.h"

#include <algorithm>
#include <charconv>

#include "terminal/escapes.h"

namespace tovi {

namespace {

constexpr std::string_view versionQuery = "\x1b[>q";
// One 1 x 1 RGB pixel, queried (a=q): stored nowhere, shown nowhere.
constexpr std::string_view kittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view kittyOkAnswer = "Gi=31;OK";
constexpr std::string_view cellPixelsQuery = "\x1b[16t";
constexpr std::string_view textAreaQuery = "\x1b[14t";
// Graphics item 2 (Sixel geometry), action 4 (read the maximum), a value
// xterm insists on though a read takes none.
constexpr std::string_view sixelGeometryQuery = "\x1b[?2;4;0S";
// Background 1;2;3, then DECRQSS for SGR, then the attributes reset.
constexpr std::string_view trueColourQuery = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m";
constexpr std::string_view deviceAttributesQuery = "\x1b[c";

// The numbers of a parameter list "a;b;c" (or with ':'), an empty field
// kept as -1; nothing when a field is not a number.
std::optional<std::vector<int>> numbers(std::string_view text) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find_first_of(";:", start), text.size());
    const std::string_view field = text.substr(start, end - start);
    int value = -1;
    if (!field.empty()) {
      const auto [stop, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (ec != std::errc() || stop != field.data() + field.size()) return std::nullopt;
    }
    out.push_back(value);
    if (end == text.size()) return out;
    start = end + 1;
  }
}

// "48;2;1;2;3" or "48:2::1:2:3" (the colour-space field left empty)
// somewhere in the attributes DECRQSS read back.
bool holdsTrueColourBackground(std::string_view attributes) {
  const std::optional<std::vector<int>> n = numbers(attributes);
  if (!n) return false;
  const std::vector<int>& v = *n;
  for (std::size_t i = 0; i + 4 < v.size(); ++i) {
    if (v[i] != 48 || v[i + 1] != 2) continue;
    std::size_t rgb = i + 2;
    if (v[rgb] == -1 && rgb + 3 < v.size()) ++rgb;
    if (rgb + 2 < v.size() && v[rgb] == 1 && v[rgb + 1] == 2 && v[rgb + 2] == 3) return true;
  }
  return false;
}

void readControlSequence(std::string_view body, char final, TerminalAnswers& a) {
  if (final == 'c' && body.size() >= 1 && body[0] == '?') {
    const std::optional<std::vector<int>> n = numbers(body.substr(1));
    if (!n) return;
    a.deviceAttributes.clear();
    for (int v : *n) {
      if (v >= 0) a.deviceAttributes.push_back(v);
    }
    a.complete = true;
    return;
  }
  if (final == 'S' && body.size() >= 1 && body[0] == '?') {
    const std::optional<std::vector<int>> n = numbers(body.substr(1));
    if (n && n->size() == 4 && (*n)[0] == 2 && (*n)[1] == 0 && (*n)[2] > 0 && (*n)[3] > 0) {
      a.sixelGeometry = std::pair{(*n)[2], (*n)[3]};
    }
    return;
  }
  if (final == 't') {
    const std::optional<std::vector<int>> n = numbers(body);
    if (!n || n->size() != 3 || (*n)[1] <= 0 || (*n)[2] <= 0) return;
    // Height first, then width.
    if ((*n)[0] == 6) a.cellPixels = CellPixels{(*n)[2], (*n)[1]};
    if ((*n)[0] == 4) a.textAreaPixels = WindowSize{0, 0, (*n)[2], (*n)[1]};
  }
}

void readString(char introducer, std::string_view body, TerminalAnswers& a) {
  if (introducer == 'P') {
    if (body.starts_with(">|")) a.version = std::string(body.substr(2));
    // "1$r" and the attributes, ended by 'm': a valid DECRQSS answer.
    if (body.starts_with("1$r") && body.ends_with('m')) {
      a.trueColourReadBack = holdsTrueColourBackground(body.substr(3, body.size() - 4));
    }
  } else if (introducer == '_') {
    if (body == kittyOkAnswer) a.kittyGraphicsOk = true;
  }
}

}  // namespace

Questions& Questions::operator|=(const Questions& other) {
  version |= other.version;
  kittyGraphics |= other.kittyGraphics;
  cellPixels |= other.cellPixels;
  sixelGeometry |= other.sixelGeometry;
  trueColour |= other.trueColour;
  return *this;
}

bool TerminalAnswers::sixel() const {
  return std::find(deviceAttributes.begin(), deviceAttributes.end(), 4) != deviceAttributes.end();
}

std::string questionBatch(const Questions& q) {
  std::string out;
  if (q.version) out += versionQuery;
  if (q.kittyGraphics) out += kittyQuery;
  if (q.cellPixels) {
    out += cellPixelsQuery;
    out += textAreaQuery;
  }
  if (q.sixelGeometry) out += sixelGeometryQuery;
  if (q.trueColour) out += trueColourQuery;
  out += deviceAttributesQuery;
  return out;
}

TerminalAnswers parseAnswers(std::string_view bytes) {
  TerminalAnswers a;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t esc = bytes.find(escapes::escape, i);
    if (esc == std::string_view::npos || esc + 1 >= bytes.size()) break;
    const char kind = bytes[esc + 1];
    if (kind == '[') {
      // Parameters and intermediates, then one final byte in @ .. ~.
      std::size_t end = esc + 2;
      while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3f) ++end;
      if (end >= bytes.size()) break;
      const char final = bytes[end];
      if (final >= 0x40 && final <= 0x7e) {
        readControlSequence(bytes.substr(esc + 2, end - esc - 2), final, a);
        i = end + 1;
      } else {
        i = esc + 1;
      }
      continue;
    }
    if (kind == 'P' || kind == '_') {
      // The string ends at the next ESC: with ST when a \ follows it;
      // otherwise the string was cut short (as terminals take it) and what
      // follows the ESC is read afresh.
      const std::size_t next = bytes.find(escapes::escape, esc + 2);
      if (next == std::string_view::npos || next + 1 >= bytes.size()) break;
      if (bytes[next + 1] != '\\') {
        i = next;
        continue;
      }
      readString(kind, bytes.substr(esc + 2, next - esc - 2), a);
      i = next + escapes::stringTerminator.size();
      continue;
    }
    i = esc + 1;
  }
  return a;
}

bool answersComplete(std::string_view bytes) { return parseAnswers(bytes).complete; }

}  // namespace tovi
