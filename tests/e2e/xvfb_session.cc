#include "e2e/xvfb_session.h"
#include "support/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tovi::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// fork + exec in a new process group. keepFd (when >= 0) stays open in the
// child under the same number; every other descriptor of ours is close-on-exec
// or closed here.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& logPath, int keepFd = -1) {
  std::vector<std::string> envStrings = environmentStrings(env);
  std::vector<char*> args, envp;
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Candidates for the program, worked out before fork so the child only
  // calls async-signal-safe functions.
  std::vector<std::string> candidates;
  if (argv[0].find('/') != std::string::npos) {
    candidates.push_back(argv[0]);
  } else {
    const std::string path = env.count("PATH") ? env.at("PATH") : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      candidates.push_back(path.substr(start, end - start) + "/" + argv[0]);
      start = end + 1;
    }
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, STDIN_FILENO);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    for (const auto& c : candidates) ::execve(c.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  // Also from the parent, so a kill of the group cannot race the child's own call.
  ::setpgid(pid, pid);
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& logPath, int keepFd)
    : pid_(spawn(argv, env, logPath, keepFd)) {}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::stop() {
  if (pid_ <= 0 || !running()) return;
  // The group holds only what this process started (terminal emulators put
  // their shells in sessions of their own; those get SIGHUP when the
  // emulator closes the pseudo-terminal).
  ::kill(-pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    if (!running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

int runToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             int timeoutSeconds, const std::string& logPath) {
  pid_t pid = spawn(argv, env, logPath);
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<RgbPicture> readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Header: "P6", width, height, maxval, separated by whitespace (comments
  // never appear in ImageMagick's output), then one whitespace byte.
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  if (!in || magic != "P6" || w <= 0 || h <= 0 || maxval != 255) return std::nullopt;
  in.get();
  RgbPicture pic;
  pic.width = w;
  pic.height = h;
  pic.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(pic.rgb.data()), static_cast<std::streamsize>(pic.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(pic.rgb.size())) return std::nullopt;
  return pic;
}

XvfbSession::XvfbSession(std::string display, std::string workDir, std::unique_ptr<ChildProcess> server)
    : display_(std::move(display)), workDir_(std::move(workDir)), server_(std::move(server)) {}

std::map<std::string, std::string> XvfbSession::baseEnvironment() const {
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
  env["HOME"] = workDir_;
  env["DISPLAY"] = display_;
  return env;
}

std::unique_ptr<XvfbSession> XvfbSession::start(const std::string& workDir, std::string& whyNot) {
  if (!haveProgram("Xvfb")) {
    whyNot = "Xvfb is not installed (package xvfb)";
    return nullptr;
  }
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/bin:/bin";
  std::string lastLog;
  for (int n = 70; n < 100; ++n) {
    // A socket or lock file means another server has (or had) this number;
    // tests running in parallel skip past each other the same way, and a lost
    // race makes Xvfb exit at once, which moves us on to the next number.
    const std::string num = std::to_string(n);
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + num).c_str(), &st) == 0 || ::stat(("/tmp/.X" + num + "-lock").c_str(), &st) == 0) {
      continue;
    }
    // -displayfd: Xvfb writes the display number to this pipe once it accepts
    // connections, which is the readiness signal (no polling of the socket).
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      whyNot = "pipe failed";
      return nullptr;
    }
    const std::string logPath = workDir + "/xvfb-" + num + ".log";
    // GLX in the server so the GPU-drawn terminals can use Mesa's software
    // renderer; 24-bit depth so screenshots carry the colours as sent.
    std::vector<std::string> argv = {"Xvfb", ":" + num, "-screen", "0", "1280x800x24", "+extension", "GLX",
                                     "-nolisten", "tcp", "-noreset", "-displayfd", std::to_string(ready[1])};
    auto server = std::make_unique<ChildProcess>(argv, env, logPath, ready[1]);
    ::close(ready[1]);
    std::string answer;
    // Bounded only to catch a hang: a busy machine starts it slowly.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool gotIt = false;
    while (Clock::now() < deadline) {
      struct pollfd p {ready[0], POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[16];
        ssize_t got = ::read(ready[0], buf, sizeof buf);
        if (got > 0) {
          answer.append(buf, static_cast<std::size_t>(got));
          if (answer.find('\n') != std::string::npos) {
            gotIt = true;
            break;
          }
          continue;
        }
        break;  // end of file: the server went away without becoming ready
      }
      if (!server->running()) break;
    }
    ::close(ready[0]);
    if (gotIt) return std::unique_ptr<XvfbSession>(new XvfbSession(":" + num, workDir, std::move(server)));
    lastLog = readFile(logPath);
  }
  whyNot = "Xvfb did not start on any display from :70 to :99; last log: " + lastLog;
  return nullptr;
}

std::optional<RgbPicture> XvfbSession::screenshot() const {
  const std::string out = workDir_ + "/screen.ppm";
  ::unlink(out.c_str());
  if (runToEnd({"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:" + out}, baseEnvironment(), 120,
               workDir_ + "/import.log") != 0) {
    return std::nullopt;
  }
  return readPpm(out);
}

}  // namespace tovi::testing
