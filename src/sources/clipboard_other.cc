/*
 * Forwards the clipboard calls to one shared X11 connection, opened by whichever comes first, and
 * turns a failed connection into a ClipboardError.
 */
#include "sources/clipboard_other.h"

#include <memory>

#include "sources/x11_clipboard.h"

namespace tovi {

namespace {

struct ClipboardService {
  std::unique_ptr<X11Clipboard> clipboard;
  // Kept so that later calls can repeat the first failure's reason.
  std::string error;
};

X11Clipboard& service(const Environment& env) {
  // Initialised once: later calls neither reconnect nor look at their own DISPLAY.
  static ClipboardService s = [&env] {
    ClipboardService made;
    made.clipboard = X11Clipboard::connect(env.get("DISPLAY"), made.error);
    return made;
  }();
  if (!s.clipboard) fatalClipboardInit(s.error, env);
  return *s.clipboard;
}

}  // namespace

PictureBytes clipboardReadImage(const Environment& env) { return service(env).readImage(); }

PictureBytes clipboardReadText(const Environment& env) { return service(env).readText(); }

bool clipboardOwnerDidNotAnswer(const Environment& env) { return service(env).ownerDidNotAnswer(); }

void fatalClipboardInit(const std::string& err, const Environment& env) {
  std::string line = "clipboard unavailable: " + err;
  // Taken from the failing call's env, so the hint can differ between calls.
  if (!env.get("WAYLAND_DISPLAY").empty()) {
    line += " (native Wayland detected; the Linux clipboard backend requires X11/XWayland)";
  }
  throw ClipboardError(line);
}

}  // namespace tovi
