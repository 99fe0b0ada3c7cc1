// Inline images carried as a base64 PNG: iTerm2's OSC 1337 File= escape and
// the Kitty graphics protocol (also understood by WezTerm and Ghostty).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/options.h"
#include "environment/environment.h"
#include "image/image.h"

namespace tovi {

// The Kitty transmit-and-display sequences for a base64 PNG, split into
// chunks of chunkSize characters (the protocol's limit per escape, and a
// multiple of 4 so every chunk but the last holds whole quanta) with the
// more-data flag, then one line feed. An empty payload
// gives the line feed alone.
void appendTGPKitty(std::string& out, std::string_view base64);

// The payload both protocols carry: the picture as PNG, in base64. Throws
// PngEncodeError when the encoder refuses.
std::string pngBase64(const Image& picture);

// One OSC 1337 File= escape ended by BEL, then a line feed.
void appendTGPITerm(std::string& out, std::string_view base64);

// The whole inline image for `picture` at width x height pixels (see
// prepareImage): iTerm2's escape when TERM_PROGRAM is exactly "iTerm.app",
// the Kitty protocol for any other value, unset included. Throws Fatal when
// resizing or PNG encoding fails.
void appendTGP(std::string& out, const Image& picture, int width, int height, int rotate,
               bool invert, const Environment& env);

// The same, written to standard output in one write. Write errors are
// ignored: the picture is decoration on a terminal that went away.
void printTGPKitty(std::string_view base64);
void printTGP(const Image& picture, int width, int height, int rotate, bool invert,
              const Environment& env);

}  // namespace tovi
