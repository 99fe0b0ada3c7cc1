// Quoting of user-supplied text inside messages, so that odd bytes, control
// characters and invisible code points show up as escapes instead of
// disappearing or moving the cursor.
#pragma once

#include <string>
#include <string_view>

namespace tovi::cli {

// The text in double quotes: \" and \\ escaped; \a \b \f \n \r \t \v for those
// controls; \xNN for other ASCII controls and for bytes that are not valid
// UTF-8; \uNNNN or \UNNNNNNNN for code points that are not printable;
// printable characters, ASCII or not, as they are.
std::string quote(std::string_view text);

// One code point in single quotes with the same escapes (' escaped instead
// of "); a value that is no valid code point is shown as U+FFFD.
std::string quoteRune(char32_t codePoint);

}  // namespace tovi::cli
