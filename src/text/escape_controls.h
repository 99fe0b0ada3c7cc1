// Outside text (file names, clipboard content) shown on a terminal must not
// be able to drive it: an ESC or a C1 control inside a name could move the
// cursor, retitle the window or write the clipboard. escapeControls keeps
// printable UTF-8 as it is and writes every control character (C0, DEL) and
// every byte that is not part of valid UTF-8 as \xNN, a C1 control as
// \u00NN, and a bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which would reorder the rest of the
// line, as \uNNNN.
#pragma once

#include <string>
#include <string_view>

namespace tovi {

std::string escapeControls(std::string_view text);

// Appends the escaped form of text to out.
void appendEscapedControls(std::string& out, std::string_view text);

}  // namespace tovi
