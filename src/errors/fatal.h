// A fatal condition: the message is printed as one bare line on standard
// error by main(), which then exits with status 1. Throwing it (instead of
// exiting on the spot) lets every owner of a file, terminal mode or library
// handle release it on the way out. The command line's own: layers below it
// word their errors through errors/error_text.h.
#pragma once

#include <stdexcept>
#include <string>

namespace tovi {

class Fatal : public std::runtime_error {
 public:
  explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tovi
