/*
 * Turns the bytes of one keyboard read into a single KeyAction. decodeKeys lets holdsQuit scan the
 * whole read, then judges the start alone. Nothing is remembered between calls, so the caller must
 * join a sequence split over two reads.
 */
#include "interactive/keys.h"

namespace tovi {

namespace {

constexpr std::uint8_t esc = 0x1b;
constexpr std::uint8_t ctrlC = 0x03;
constexpr std::uint8_t ctrlN = 0x0e;
constexpr std::uint8_t ctrlP = 0x10;

bool isQuitByte(std::uint8_t byte) { return byte == ctrlC || byte == 'q' || byte == 'Q'; }

// Whether the read holds a quit key, escape sequences stepped over whole:
// ESC [ up to its final byte, ESC O and one byte, ESC and one byte (Alt).
bool holdsQuit(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    if (bytes[i] != esc) {
      if (isQuitByte(bytes[i])) return true;
      ++i;
      continue;
    }
    ++i;
    // An ESC that ends the read is no quit here: n then ESC still steps forward.
    if (i >= count) break;
    if (bytes[i] == '[') {
      ++i;
      // Parameters and intermediates (0x20 .. 0x3F), then the final byte.
      while (i < count && bytes[i] >= 0x20 && bytes[i] <= 0x3f) ++i;
      // A byte outside this range is left to be judged as a key of its own: in ESC [ 1 Ctrl+C the
      // 0x03 still quits.
      if (i < count && bytes[i] >= 0x40 && bytes[i] <= 0x7e) ++i;
    } else if (bytes[i] == 'O') {
      // Can pass count by one when the read ends at the O; the loop's test allows for it.
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

KeyAction decodeKeys(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return KeyAction::ignore;
  if (holdsQuit(bytes, count)) return KeyAction::quit;
  const std::uint8_t first = bytes[0];
  if (first == esc) {
    if (count == 1) return KeyAction::quit;
    // Arrows with parameters do not match: ESC [ 1 ; 5 C has a 1 in third place and is ignored.
    if (count >= 3 && bytes[1] == '[') {
      if (bytes[2] == 'C') return KeyAction::next;
      if (bytes[2] == 'D') return KeyAction::previous;
      if (bytes[2] == 'A') return KeyAction::panUp;
      if (bytes[2] == 'B') return KeyAction::panDown;
    }
    return KeyAction::ignore;
  }
  switch (first) {
    case ctrlC:
    case 'q':
    case 'Q':
      return KeyAction::quit;
    case 'n':
    case 'N':
    case ctrlN:
      return KeyAction::next;
    case 'p':
    case 'P':
    case ctrlP:
      return KeyAction::previous;
    case '+':
    case '=':
      return KeyAction::zoomIn;
    case '-':
      return KeyAction::zoomOut;
    case '0':
      return KeyAction::zoomReset;
    case 'h':
      return KeyAction::panLeft;
    case 'j':
      return KeyAction::panDown;
    case 'k':
      return KeyAction::panUp;
    case 'l':
      return KeyAction::panRight;
    default:
      return KeyAction::ignore;
  }
}

}  // namespace tovi
