// The interactive viewer: one picture at a time, full screen, paged with
// the keyboard of the controlling terminal until the user quits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "io/output_sink.h"
#include "plan/draw_settings.h"

namespace tovi {

// Lists the pictures (see buildFileList), draws the first, then reads keys
// from /dev/tty in raw mode until the user quits. Every problem is reported
// on standard output and the viewer goes on or returns; nothing here is
// fatal. The terminal's attributes are put back on every way out once raw
// mode is on.
void runInteractiveMode(const std::vector<std::string>& args, const DrawSettings& settings,
                        OutputSink& sink);

// A terminal that went away (hung up, closed) makes every read fail or
// return nothing at once. The loop pauses after each such read, so it never
// spins, and gives up after this many in a row.
struct KeyLoopLimits {
  int maxFailedReads = 10;
  std::chrono::milliseconds pause{50};
};

enum class KeyLoopEnd { quit, inputLost };

// Reads keys from fd until a quit key or until the input is lost; a step to
// the next or previous picture that stays inside 0 .. count - 1 moves
// currentIndex and calls draw. No step past either end, and no redraw there.
KeyLoopEnd runKeyLoop(int fd, std::size_t count, std::size_t& currentIndex,
                      const std::function<void()>& draw, const KeyLoopLimits& limits = {});

}  // namespace tovi
