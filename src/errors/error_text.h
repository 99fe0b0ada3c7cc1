// Errors worded for a message line, for any layer: the reason an errno
// value or a caught exception gives, in our lower-case form.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tovi {

// The text of an errno value in the lower-case form used in messages
// ("no such file or directory").
std::string errnoText(int err);

// What to tell the user about an exception caught on the way: "out of
// memory" for std::bad_alloc (whose what() is "std::bad_alloc"), else its
// message.
std::string_view exceptionText(const std::exception& e);

}  // namespace tovi
