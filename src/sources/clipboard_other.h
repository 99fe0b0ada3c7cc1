// Access to the system clipboard. The service is set up once, at the first
// read, on the display that read's environment names; when that fails,
// every read ends the run through fatalClipboardInit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "environment/environment.h"
#include "errors/error.h"
#include "sources/mapped_buffer.h"

namespace tovi {

// Why the clipboard gave no picture, worded as the run ends with it:
// "Clipboard is empty", "Cannot decode image from clipboard content", or
// "clipboard unavailable: ..." (see fatalClipboardInit).
class ClipboardError : public Error {
 public:
  using Error::Error;
};

// The clipboard's picture as encoded bytes; empty when it holds none.
PictureBytes clipboardReadImage(const Environment& env);

// The clipboard's text as it is; empty when it holds none. Held in pages
// of its own, as it may be hundreds of megabytes.
PictureBytes clipboardReadText(const Environment& env);

// After a read that came back empty: the clipboard's owner is there but did
// not answer in time (hung), rather than holding nothing.
bool clipboardOwnerDidNotAnswer(const Environment& env);

// Ends the run: throws ClipboardError "clipboard unavailable: <err>", with a
// hint when env shows a native Wayland session (WAYLAND_DISPLAY not empty).
[[noreturn]] void fatalClipboardInit(const std::string& err, const Environment& env);

}  // namespace tovi
