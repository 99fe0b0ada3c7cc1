/*
 * Turns settings and a layout into the plan the drawing code reads. The fields common to all modes
 * are copied first, then a pixel mode adds its size, pane and protocol. runPlan() goes through the
 * same steps with an empty layout, and textRenderer() combines a finished plan with the settings.
 */
#include "plan/drawing_plan.h"

namespace tovi {

const PictureProtocol* choosePictureProtocol(ProtocolTable table, const ProtocolChoice& choice) {
  // The table's order is the priority: where several protocols would draw the choice, the first
  // wins.
  for (const PictureProtocol* protocol : table) {
    if (protocol->draws(choice)) return protocol;
  }
  return nullptr;
}

DrawingPlan drawingPlan(const DrawSettings& s, const Layout& layout, Route route,
                        ProtocolTable protocols) {
  DrawingPlan plan;
  plan.route = route;
  plan.turn = s.rotate;
  plan.invert = s.invert;
  plan.dither = s.dither;
  plan.boxWidth = layout.width;
  plan.boxHeight = layout.height;
  plan.freeRows = layout.freeRows;
  plan.cell = s.cell;
  plan.place = route == Route::viewer ? PicturePlace::home : PicturePlace::cursor;
  // A text mode stops here, which leaves the protocol, the resample size and the pane unset.
  if (!isPixelMode(s.mode)) return plan;
  plan.unit = BoxUnit::pixels;
  // A side below 1 gives no resample size, and without one rowsWhileDecoding stays false as well.
  if (layout.width >= 1 && layout.height >= 1) plan.resample = PixelSize{layout.width, layout.height};
  plan.pane = s.terminal.pane;
  if (plan.pane) plan.placeholderId = s.terminal.kittyPlaceholderId;
  plan.eraseWholeScreen =
      s.mode == Mode::sixel && !plan.pane && s.terminal.keepsSixelUnderPartialErase();
  ProtocolChoice choice;
  choice.mode = s.mode;
  choice.route = route;
  choice.terminal = &s.terminal;
  // Worked out before the protocol is chosen, because draws() is given it to decide by; the plan
  // keeps it only if the chosen protocol draws by cells.
  choice.placeholders = placeholderPictureFor(s.terminal, layout.width, layout.height);
  plan.protocol = choosePictureProtocol(protocols, choice);
  if (plan.protocol != nullptr && plan.protocol->drawnByCells) plan.placeholders = choice.placeholders;
  // Inside a multiplexer the picture is left to the whole route.
  plan.rowsWhileDecoding = route == Route::single && plan.protocol != nullptr &&
                           plan.protocol->appendPng != nullptr && plan.resample &&
                           !plan.turn.any() && !plan.invert && !plan.pane;
  return plan;
}

ImageRenderer textRenderer(const DrawSettings& s, const DrawingPlan& plan) {
  ImageRenderer renderer;
  renderer.width = plan.boxWidth;
  renderer.height = plan.boxHeight;
  renderer.mode = textModeOf(s.mode);
  renderer.invert = plan.invert;
  renderer.character = s.character;
  renderer.rotate = plan.turn;
  renderer.dither = plan.dither;
  renderer.asciiChars = s.asciiChars;
  return renderer;
}

DrawingPlan runPlan(const DrawSettings& settings, Route route, ProtocolTable protocols) {
  return drawingPlan(settings, Layout{}, route, protocols);
}

}  // namespace tovi
