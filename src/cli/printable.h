// Whether a code point counts as printable in quoted message text: letters,
// marks, numbers, punctuation, symbols and the ASCII space. Everything else
// (controls, format characters, other spaces, private use, unassigned) is
// written as an escape so that a message never hides what the user typed.
#pragma once

namespace tovi::cli {

bool isPrintable(char32_t codePoint);

}  // namespace tovi::cli
