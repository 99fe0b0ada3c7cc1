/*
 * Turns the bytes of one keyboard read into one action, telling arrows apart by their third byte
 * and other keys by their first. No state is kept between calls, so an escape sequence has to
 * arrive whole in one read.
 */
#include "interactive/keys.h"

namespace tovi {

namespace {

constexpr std::uint8_t esc = 0x1b;
// Ctrl with a letter sends the letter's low five bits: C is 0x43, which gives 0x03.
constexpr std::uint8_t ctrlC = 0x03;
constexpr std::uint8_t ctrlN = 0x0e;
constexpr std::uint8_t ctrlP = 0x10;

}  // namespace

KeyAction decodeKeys(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return KeyAction::ignore;
  const std::uint8_t first = bytes[0];
  if (first == esc) {
    if (count == 1) return KeyAction::quit;
    // The length check keeps bytes[2] inside the read; ESC [ alone falls through to ignore.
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
