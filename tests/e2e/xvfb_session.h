// A private X server (Xvfb) for tests that look at what a real terminal
// emulator drew: it starts the server on a free display, launches programs on
// it, and takes screenshots with ImageMagick's import. Every process it starts
// is ended by its PID when its owner goes out of scope, on every way out.
#pragma once

#include "support/shell.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovi::testing {

// A program started in its own process group; the destructor ends it
// (SIGTERM, then SIGKILL after a grace period) and reaps it.
class ChildProcess {
 public:
  // argv[0] is looked up in PATH. env is the child's whole environment. Both
  // standard output and standard error go to logPath. keepFd, when not -1, is
  // handed down open under its own number.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logPath, int keepFd = -1);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // False once the process has ended (it is reaped then).
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs a short helper program to its end, killed after timeoutSeconds.
// Returns its exit status, or -1 when it was killed or could not start.
int runToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             int timeoutSeconds, const std::string& logPath = "/dev/null");

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // packed R, G, B rows, top row first

  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Reads a binary PPM (P6, maxval 255), as ImageMagick writes with "ppm:".
std::optional<RgbPicture> readPpm(const std::string& path);

class XvfbSession {
 public:
  // Starts Xvfb on the first free display from :70 upwards and waits until it
  // accepts clients. Null with the reason in whyNot when that fails.
  static std::unique_ptr<XvfbSession> start(const std::string& workDir, std::string& whyNot);
  ~XvfbSession() = default;

  const std::string& display() const { return display_; }
  // PATH, HOME and DISPLAY: a base environment for programs on this server.
  std::map<std::string, std::string> baseEnvironment() const;
  // The whole screen, or nothing when import failed.
  std::optional<RgbPicture> screenshot() const;

 private:
  XvfbSession(std::string display, std::string workDir, std::unique_ptr<ChildProcess> server);

  std::string display_;
  std::string workDir_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace tovi::testing
