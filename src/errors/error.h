// What a library layer throws when it cannot do its job (decode a picture,
// encode one, resize one): what() is the layer's own reason, in our
// one-line lower-case form, without any wording for the command line. The
// command line (as one fatal line) and the viewer (as a message in place of
// the picture) each say it in their own words. Fatal is the command line's
// own, already worded.
#pragma once

#include <stdexcept>
#include <string>

namespace tovi {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace tovi
