// White space as Unicode defines it (the ASCII controls \t..\r and space,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000), in UTF-8 text.
#pragma once

#include <string_view>

namespace tovi {

// text without its leading and trailing white space.
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace tovi
