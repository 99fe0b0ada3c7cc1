// The interactive viewer: one picture at a time, full screen, paged with
// the keyboard of the controlling terminal until the user quits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interactive/keys.h"
#include "io/output_sink.h"
#include "plan/draw_settings.h"

namespace tovi {

// Lists the pictures (see buildFileList), takes the keyboard of /dev/tty
// (keys only, no echo), draws the first, then reads keys in raw mode until
// the user quits. Every problem is reported
// on standard output and the viewer goes on or returns; nothing here is
// fatal. The terminal's attributes are put back on every way out once raw
// mode is on. While a picture is shown, the frames of its neighbours are
// made ahead on a second thread; a change of the window's size draws the
// picture again for the new size at once, planned from the window as the
// terminal's record measures it then (frames made ahead for another cell
// size are dropped).
enum class ViewerEnd {
  done,
  // A frame of a neighbour was still being made (a drawing that takes
  // minutes) and was not waited for: the caller ends the process at once,
  // without the libraries' exit-time cleanup, which would free what that
  // frame still uses.
  frameLeftUnfinished,
};
// Writes questions to the terminal the viewer holds (its keyboard in raw
// mode) and reads the answers back.
using AskTerminal = std::function<std::string(std::string_view questions)>;
// Called once the window has changed size: measures it again and sets the
// settings' window and cell size (and what the terminal draws) for it,
// asking through `ask` when that is needed and `ask` is given.
using FitToWindow = std::function<void(DrawSettings&, const AskTerminal& ask)>;
ViewerEnd runInteractiveMode(const std::vector<std::string>& args, const DrawSettings& settings,
                             OutputSink& sink, const FitToWindow& fitToWindow = {});

// A terminal that went away (hung up, closed) makes every read fail or
// return nothing at once. The loop pauses after each such read, so it never
// spins, and gives up after this many in a row.
struct KeyLoopLimits {
  int maxFailedReads = 10;
  std::chrono::milliseconds pause{50};
  // An ESC alone in a read is the Escape key only when nothing follows it
  // this soon: over a slow link (ssh, a serial line) an arrow's ESC [ C can
  // come in two reads, and its ESC must not quit.
  std::chrono::milliseconds escapeWait{50};
};

enum class KeyLoopEnd { quit, inputLost, stopped };

// Something besides the keyboard the key loop waits for: when fd is
// readable, `ready` is called (and must empty it); false from it ends the
// loop (stopped).
struct KeyLoopWake {
  int fd = -1;
  std::function<bool()> ready;
};

// Reads keys from fd until a quit key or until the input is lost, and hands
// every other action (ignored ones too) to `act`, one read at a time.
KeyLoopEnd runKeyLoop(int fd, const std::function<void(KeyAction)>& act,
                      const KeyLoopLimits& limits = {}, const std::vector<KeyLoopWake>& wakes = {});

// A step to the next or previous picture that stays inside 0 .. count - 1
// moves index and returns true. No step past either end.
bool stepWithin(std::size_t count, std::size_t& index, KeyAction action);

}  // namespace tovi
