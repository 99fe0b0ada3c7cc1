#include "e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "e2e/run_binary.h"

namespace tovi::testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

int msLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtySession::PtySession(const PtySessionOptions& options) : replies_(options.replies) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(options.columns);
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_xpixel = static_cast<unsigned short>(options.pixelWidth);
  ws.ws_ypixel = static_cast<unsigned short>(options.pixelHeight);
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // A fresh pty is in the ordinary cooked mode a shell leaves behind.
  termios t{};
  ::tcgetattr(slave, &t);
  if (!options.postProcessOutput) t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &t);
  ::tcgetattr(slave, &initial_);

  int outPipe[2] = {-1, -1};
  if (!options.stdoutOnPty && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  std::map<std::string, std::string> env = options.env;
  if (!env.count("PATH")) env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // A sanitizer build's binary reports as its test run asks (the preset's
  // suppressions, halting on the first report).
  for (const char* sanitizer : {"TSAN_OPTIONS", "ASAN_OPTIONS"}) {
    if (const char* value = std::getenv(sanitizer); value && !env.count(sanitizer)) env[sanitizer] = value;
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::string bin = options.program.empty() ? binaryPath() : options.program;
  std::vector<std::string> args = options.args;
  // Made before the fork, as nothing may allocate between fork and exec
  // (see runTovi).
  std::vector<char*> argv{bin.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(options.stdoutOnPty ? slave : outPipe[1], STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) ::close(slave);
    // The program starts as a shell's foreground job does: the signals that
    // end it at their defaults (a test run in the background inherits SIGINT
    // and SIGQUIT ignored) and none blocked.
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.ignoreHangup) ::signal(SIGHUP, SIG_IGN);
    // A program ended by SIGQUIT leaves no core file in the test's directory.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execve(bin.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  if (!options.stdoutOnPty) {
    ::close(outPipe[1]);
    pipe_ = outPipe[0];
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (pipe_ >= 0) ::fcntl(pipe_, F_SETFL, ::fcntl(pipe_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (pipe_ >= 0) ::close(pipe_);
}

void PtySession::pump(int timeoutMs) {
  struct pollfd fds[2];
  nfds_t n = 0;
  if (master_ >= 0) fds[n++] = {master_, POLLIN, 0};
  if (pipe_ >= 0) fds[n++] = {pipe_, POLLIN, 0};
  if (n > 0) {
    ::poll(fds, n, timeoutMs);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  }
  char buf[65536];
  auto drain = [&](int fd, std::string& into) {
    if (fd < 0) return;
    for (;;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        into.append(buf, static_cast<std::size_t>(r));
        continue;
      }
      break;  // EAGAIN, or EIO once the program closed its side
    }
  };
  drain(master_, output_);
  drain(pipe_, pipeOutput_);
  answerQuestions();
  if (!exited_ && ::wait4(pid_, &status_, WNOHANG, &usage_) == pid_) {
    exited_ = true;
    drain(master_, output_);
    drain(pipe_, pipeOutput_);
  }
}

void PtySession::answerQuestions() {
  // New questions, in the order they were written.
  for (;;) {
    std::size_t first = std::string::npos;
    const PtyReply* rule = nullptr;
    for (const PtyReply& r : replies_) {
      const std::size_t at = output_.find(r.question, questionsScanned_);
      if (at < first) {
        first = at;
        rule = &r;
      }
    }
    if (!rule) break;
    questionsScanned_ = first + rule->question.size();
    // After whatever is still to go out: answers keep their order.
    Clock::time_point at = pending_.empty() ? Clock::now() : pending_.back().due;
    const std::size_t piece = rule->pieceBytes ? rule->pieceBytes : rule->reply.size();
    for (std::size_t i = 0; i < rule->reply.size(); i += piece) {
      at += std::chrono::milliseconds(rule->delayMs);
      pending_.push_back({at, rule->reply.substr(i, piece)});
    }
  }
  while (!pending_.empty() && pending_.front().due <= Clock::now() && master_ >= 0) {
    type(pending_.front().bytes);
    pending_.erase(pending_.begin());
  }
}

std::string PtySession::unreadInput() {
  if (master_ < 0) return {};
  const char* name = ::ptsname(master_);
  if (!name) return {};
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return {};
  // Read as a raw reader would: a reply without a newline counts too.
  termios saved{};
  ::tcgetattr(slave, &saved);
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(slave, TCSANOW, &raw);
  std::string unread;
  char buf[4096];
  for (;;) {
    const ssize_t r = ::read(slave, buf, sizeof buf);
    if (r <= 0) break;
    unread.append(buf, static_cast<std::size_t>(r));
  }
  ::tcsetattr(slave, TCSANOW, &saved);
  ::close(slave);
  return unread;
}

bool PtySession::waitForOutput(std::string_view text, std::size_t from, int timeoutMs) {
  const auto deadline = deadlineIn(timeoutMs);
  for (;;) {
    if (output_.size() > from && output_.find(text, from) != std::string::npos) return true;
    if (exited_ || msLeft(deadline) == 0) return false;
    pump(std::min(msLeft(deadline), 20));
  }
}

bool PtySession::waitForRawMode(int timeoutMs) {
  const auto deadline = deadlineIn(timeoutMs);
  for (;;) {
    if ((attributes().c_lflag & ICANON) == 0) return true;
    if (exited_ || msLeft(deadline) == 0) return false;
    pump(std::min(msLeft(deadline), 10));
  }
}

// The main thread's own count: keys are read there, while a worker
// reading the next picture meanwhile would make keys look taken that are
// still waiting, and two keys could then come in one read.
long PtySession::readSyscalls() const {
  const std::string pid = std::to_string(pid_);
  std::ifstream io("/proc/" + pid + "/task/" + pid + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

bool PtySession::sendKeys(std::string_view keys, int timeoutMs) {
  const long before = readSyscalls();
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t w = ::write(master_, keys.data() + done, keys.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  if (before < 0) {
    // No read counter to watch (no /proc): give the program time instead.
    pump(300);
    return true;
  }
  // While it waits for a key the program's main thread makes no other
  // read, so one more read syscall there means the keys were taken.
  const auto deadline = deadlineIn(timeoutMs);
  for (;;) {
    pump(5);
    if (exited_) return true;
    if (readSyscalls() > before) return true;
    if (msLeft(deadline) == 0) return false;
  }
}

void PtySession::type(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    }
  }
}

namespace {

// The state letter of /proc/<pid>/stat: 'Z' once the process has ended and
// waits to be reaped; nothing when it cannot be read.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string number, name, state;
  if (!(stat >> number >> name >> state) || state.empty()) return '\0';
  return state[0];
}

}  // namespace

bool PtySession::waitUntilBlockedInWrite(int timeoutMs) {
  const auto deadline = deadlineIn(timeoutMs);
  for (;;) {
    // "<number> <arguments...>" while in a system call.
    std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    if (syscall >> number && number == SYS_write) return true;
    if (processState(pid_) == 'Z' || msLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool PtySession::waitUntilEndedUnread(int timeoutMs) {
  const auto deadline = deadlineIn(timeoutMs);
  for (;;) {
    if (exited_ || processState(pid_) == 'Z') return true;
    if (msLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

termios PtySession::attributes() const {
  termios t{};
  if (master_ >= 0) ::tcgetattr(master_, &t);
  return t;
}

void PtySession::resize(int columns, int rows, int pixelWidth, int pixelHeight) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_xpixel = static_cast<unsigned short>(pixelWidth);
  ws.ws_ypixel = static_cast<unsigned short>(pixelHeight);
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

void PtySession::sendSignal(int sig) { ::kill(pid_, sig); }

void PtySession::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

int PtySession::waitForExit(int timeoutMs) {
  const auto deadline = deadlineIn(timeoutMs);
  while (!exited_) {
    if (msLeft(deadline) == 0) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status_, 0, &usage_);
      exited_ = true;
      return -1;
    }
    pump(std::min(msLeft(deadline), 20));
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int PtySession::terminationSignal() const {
  return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

}  // namespace tovi::testing
