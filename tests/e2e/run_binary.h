// Runs the real tovi binary and collects what it did: exit status, signal,
// standard output and standard error. Optionally on a pseudo-terminal of a
// given size, with the environment replaced, and with bytes on stdin.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovi::testing {

struct RunOptions {
  std::vector<std::string> args;
  // The program to run; empty for the tovi binary under test.
  std::string program;
  // The child's whole environment; PATH and HOME are copied in when absent.
  std::map<std::string, std::string> env;
  std::optional<std::string> stdinData;  // nothing: stdin is /dev/null
  bool stdoutOnPty = false;              // stdout (and the controlling tty) a pty
  bool ptyAsControllingOnly = false;     // a pty as /dev/tty, stdout still a pipe
  int ptyColumns = 80;
  int ptyRows = 24;
  int ptyPixelWidth = 0;  // the window in pixels the pty reports
  int ptyPixelHeight = 0;
  bool detachTty = true;  // start a new session so /dev/tty is absent
  std::string workDir;
  int timeoutSeconds = 60;
};

struct RunResult {
  int status = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;       // the signal that ended the process, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

RunResult runTovi(const RunOptions& options);

// Shorthand: plain pipes, empty environment.
RunResult runTovi(std::vector<std::string> args, std::map<std::string, std::string> env = {});

std::string binaryPath();
std::string dataPath(const std::string& relative);
std::string samplePicture();

}  // namespace tovi::testing
