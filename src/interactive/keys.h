// What one read from the keyboard asks the viewer to do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

enum class KeyAction {
  ignore,
  next,
  previous,
  quit,
  zoomIn,
  zoomOut,
  zoomReset,
  panUp,
  panDown,
  panLeft,
  panRight,
};

// A q, Q or Ctrl+C anywhere in the read quits: keys typed while a slow
// picture was drawn arrive together, and the quit among them must not be
// lost (one inside an escape sequence or after ESC, as Alt+q, is part of
// that key). Otherwise only the start of the read counts: a lone ESC quits,
// ESC [ C and ESC [ D are the Right and Left arrows, ESC [ A and ESC [ B the
// Up and Down arrows (which pan), anything else that starts with ESC
// (application-cursor arrows, Alt+key) is ignored; n, N, Ctrl+N step
// forward; p, P, Ctrl+P step back; + and = zoom in, - zooms out, 0 goes
// back to the fitted picture; h, j, k, l pan left, down, up, right. The rest
// of the read is dropped, so two keys arriving together count as the first.
// Whether zooming and panning do anything is the viewer's business: on the
// fitted picture only zooming in does.
KeyAction decodeKeys(const std::uint8_t* bytes, std::size_t count);

}  // namespace tovi
