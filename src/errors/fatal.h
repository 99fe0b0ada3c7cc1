// A fatal condition: the message is printed as one bare line on standard
// error by main(), which then exits with status 1. Throwing it (instead of
// exiting on the spot) lets every owner of a file, terminal mode or library
// handle release it on the way out.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovi {

class Fatal : public std::runtime_error {
 public:
  explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

// The text of an errno value in the lower-case form used in messages
// ("no such file or directory").
std::string errnoText(int err);

// What to tell the user about an exception caught on the way: "out of
// memory" for std::bad_alloc (whose what() is "std::bad_alloc"), else its
// message.
std::string_view exceptionText(const std::exception& e);

}  // namespace tovi
