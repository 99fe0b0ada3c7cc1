// Access to the system clipboard. The service is set up once, at the first
// read; when that fails, every read ends the run through fatalClipboardInit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovi {

// The clipboard's picture as encoded bytes; empty when it holds none.
std::vector<std::uint8_t> clipboardReadImage();

// The clipboard's text as it is; empty when it holds none.
std::string clipboardReadText();

// Ends the run with "clipboard unavailable: <err>", and a hint when the
// session is native Wayland.
[[noreturn]] void fatalClipboardInit(const std::string& err);

}  // namespace tovi
