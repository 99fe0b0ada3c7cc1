// Standard error sent to /dev/null for a scope, for libraries that print
// diagnostics of their own where we report one line. The descriptor is put
// back on every way out of the scope; scopes on several threads at once
// share one redirection, undone when the last ends.
#pragma once

namespace tovi {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

}  // namespace tovi
