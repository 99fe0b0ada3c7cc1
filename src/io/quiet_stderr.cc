#include "io/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace tovi {

namespace {

// Standard error is one descriptor for the whole process, and the viewer
// decodes on two threads: the first scope sends it away and the last one
// brings it back. Scopes closed out of order would otherwise leave it on
// /dev/null for good.
std::mutex quietMutex;
int quietScopes = 0;
int savedStderr = -1;

}  // namespace

QuietStderr::QuietStderr() {
  const std::lock_guard lock(quietMutex);
  if (quietScopes++ > 0) return;
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (savedStderr >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
    ::close(savedStderr);
    savedStderr = -1;
  }
  ::close(null);
}

QuietStderr::~QuietStderr() {
  const std::lock_guard lock(quietMutex);
  if (--quietScopes > 0 || savedStderr < 0) return;
  std::fflush(stderr);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  savedStderr = -1;
}

}  // namespace tovi
