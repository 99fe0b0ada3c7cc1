// What one read from the keyboard asks the viewer to do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

enum class KeyAction { ignore, next, previous, quit };

// Looks only at the start of the read: a lone ESC quits, ESC [ C and ESC [ D
// are the Right and Left arrows, anything else that starts with ESC (other
// arrows, application-cursor arrows, Alt+key) is ignored; Ctrl+C, q and Q
// quit; n, N, Ctrl+N step forward; p, P, Ctrl+P step back. The rest of the
// read is dropped, so two keys arriving together count as the first.
KeyAction decodeKeys(const std::uint8_t* bytes, std::size_t count);

}  // namespace tovi
