#include "sources/clipboard_other.h"

#include <cstdlib>
#include <memory>

#include "errors/fatal.h"
#include "sources/x11_clipboard.h"

namespace tovi {

namespace {

struct ClipboardService {
  std::unique_ptr<X11Clipboard> clipboard;
  std::string error;
};

X11Clipboard& service() {
  static ClipboardService s = [] {
    ClipboardService made;
    made.clipboard = X11Clipboard::connect(made.error);
    return made;
  }();
  if (!s.clipboard) fatalClipboardInit(s.error);
  return *s.clipboard;
}

}  // namespace

std::vector<std::uint8_t> clipboardReadImage() { return service().readImage(); }

std::string clipboardReadText() { return service().readText(); }

void fatalClipboardInit(const std::string& err) {
  std::string line = "clipboard unavailable: " + err;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) line += " (native Wayland detected; the Linux clipboard backend requires X11/XWayland)";
  throw Fatal(line);
}

}  // namespace tovi
