// The plan the single picture is drawn by, for tests that draw one picture
// with a given box, turn and terminal.
#pragma once

#include "image/rotate.h"
#include "pixel/picture_protocols.h"
#include "plan/drawing_plan.h"
#include "terminal/profile.h"

namespace tovi::testing {

// A box of width x height pixels (the picture resampled to it when both are
// at least 1), `room` bytes to draw in.
inline DrawingPlan singlePicturePlan(Mode mode, int width, int height, Turn turn, bool invert,
                                     const TerminalProfile& terminal, double room = 1e12,
                                     bool dither = false) {
  DrawSettings settings;
  settings.mode = mode;
  settings.rotate = turn;
  settings.invert = invert;
  settings.dither = dither;
  settings.terminal = terminal;
  Layout layout;
  layout.width = width;
  layout.height = height;
  DrawingPlan plan = drawingPlan(settings, layout, Route::single, pictureProtocols());
  plan.room = room;
  return plan;
}

}  // namespace tovi::testing
