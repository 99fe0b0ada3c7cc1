/*
 * Looks programs up along PATH and collects a shell command's output through a pipe.
 */
#include "support/shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tovi::testing {

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The last directory has no colon after it: in /usr/bin:/bin its end becomes 13, then start 14
  // ends the loop.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string captureCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  // Everything is read first: closing earlier could kill a command still writing with SIGPIPE.
  const int st = ::pclose(pipe);
  if (status) *status = st;
  return out;
}

}  // namespace tovi::testing
