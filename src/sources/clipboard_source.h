// A picture from the clipboard: its own picture, or what its text names
// (a file, an http or https URL, base64 text or a data URI, raw bytes).
#pragma once

#include "environment/environment.h"
#include "errors/error.h"
#include "image/image.h"

namespace tovi {

// Why the clipboard gave no picture, worded as the run ends with it:
// "Clipboard is empty", "Cannot decode image from clipboard content", or
// "clipboard unavailable: ..." (see fatalClipboardInit).
class ClipboardError : public Error {
 public:
  using Error::Error;
};

// Returns the picture or throws ClipboardError. Each attempt that fails
// passes on silently to the next. env names the display and the proxies.
Image pictureFromClipboard(const Environment& env);

}  // namespace tovi
