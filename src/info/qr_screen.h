// The donation screen: the built-in QR picture as a real image (iTerm2's
// inline-image escape or the Kitty graphics protocol) with a caption under
// it. None of the rendering options apply: the picture goes out at its own
// size, and no terminal size is asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "environment/environment.h"
#include "info/qr_code_data.h"
#include "io/output_sink.h"
#include "terminal/profile.h"

namespace tovi {

// "Scan to support TOVI!" and the donation address, each ending in a line
// feed.
std::string qrCodeText();

// The whole screen for the encoded picture `picture`:
// - no bytes: a notice with the donation address, then the attribution
//   block with links (hyperlinks when asked) and the year from `year`;
// - bytes that do not decode: one line "Error decoding QR: <reason>";
// - otherwise the picture as an OSC 1337 escape named qr.png when
//   TERM_PROGRAM is exactly "iTerm.app", as Kitty sequences for any other
//   value (unset included), then an empty line, the caption and an empty
//   line.
// The clock is read only for the attribution block. Throws Fatal "Failed to
// encode QR image: <reason>" when the PNG encoder fails.
std::string qrScreen(std::span<const std::uint8_t> picture, const Environment& env, int (*year)(),
                     bool hyperlinks);
// The same for a terminal profile; inside tmux or GNU screen (a pane
// attached to the profile) the picture passes through it and its rows of
// line feeds take the place of the line feed after it.
std::string qrScreen(std::span<const std::uint8_t> picture, const TerminalProfile& terminal,
                     int (*year)(), bool hyperlinks);

// Writes the screen for `picture` to the sink in one write; returns 0, or
// the errno of the failed write. Hyperlinks when the sink is a terminal.
int showQRCode(const TerminalProfile& terminal, int (*year)(), OutputSink& sink,
               std::span<const std::uint8_t> picture = qrCodeData());

}  // namespace tovi
