// A picture from the clipboard: its own picture, or what its text names
// (a file, an http or https URL, base64 text or a data URI, raw bytes).
#pragma once

#include "environment/environment.h"
#include "image/image.h"

namespace tovi {

// Returns the picture or ends the run with "Clipboard is empty" or "Cannot
// decode image from clipboard content". Each attempt that fails passes on
// silently to the next. env names the display and the proxies.
Image pictureFromClipboard(const Environment& env);

}  // namespace tovi
