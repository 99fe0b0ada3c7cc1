/*
 * Starts a program as a child process, feeds it standard input and gathers its output, error text
 * and way of ending. The short runTovi only fills a RunOptions and hands it to the full one, which
 * prepares pipes, an optional pty and the argument and environment arrays, then forks. The parent
 * closes the child's ends of the pipes and serves all streams from one poll loop, so neither side
 * can stall on a full pipe. The loop ends when both outputs are closed or the deadline passes;
 * then the child is reaped and its wait status decoded.
 */
#include "e2e/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tovi::testing {

std::string binaryPath() { return TOVI_BINARY; }
std::string dataPath(const std::string& relative) { return std::string(TOVI_TEST_DATA) + "/" + relative; }
std::string samplePicture() { return std::string(TOVI_SOURCE_DIR) + "/assets/sample.png"; }

namespace {

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult runTovi(std::vector<std::string> args, std::map<std::string, std::string> env) {
  RunOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  return runTovi(o);
}

RunResult runTovi(const RunOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec keeps these descriptors out of children started by other threads, where an
  // inherited write end would delay end of file. The dup2 copies made in the child lose the flag,
  // so its standard streams survive execve.
  if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC) || ::pipe2(inPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  int master = -1, slave = -1;
  const bool usePty = options.stdoutOnPty || options.ptyAsControllingOnly;
  if (usePty) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(options.ptyColumns);
    ws.ws_row = static_cast<unsigned short>(options.ptyRows);
    ws.ws_xpixel = static_cast<unsigned short>(options.ptyPixelWidth);
    ws.ws_ypixel = static_cast<unsigned short>(options.ptyPixelHeight);
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    // Raw on the master side: the test wants the exact bytes (no CR added).
    struct termios t {};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }

  std::vector<std::string> envStrings;
  std::map<std::string, std::string> env = options.env;
  // PATH is the one variable taken from the test's own environment; whatever else the child needs
  // must come from options.env.
  if (!env.count("PATH")) env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);

  // Everything the child needs is made before the fork: the test runs
  // binaries from several threads at once, and a child that allocates
  // between fork and exec can wait forever on an allocator lock another
  // thread held at the fork, holding a sibling's stdin pipe open with it
  // (that sibling then waits for the end of its input, seen under
  // AddressSanitizer).
  std::string bin = options.program.empty() ? binaryPath() : options.program;
  std::vector<std::string> args = options.args;
  // argv and envp hold pointers into bin, args and envStrings, so those strings must stay
  // unchanged until the fork.
  std::vector<char*> argv;
  argv.push_back(bin.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A new session has no controlling terminal, which hides the test's own /dev/tty. It must come
    // before TIOCSCTTY, as only a session leader without a terminal can take one.
    if (options.detachTty || usePty) ::setsid();
    if (usePty) ::ioctl(slave, TIOCSCTTY, 0);
    if (options.stdoutOnPty) {
      ::dup2(slave, STDOUT_FILENO);
    } else {
      ::dup2(outPipe[1], STDOUT_FILENO);
    }
    ::dup2(errPipe[1], STDERR_FILENO);
    // Empty stdinData still gets a pipe, closed in the loop's first pass; absent stdinData means
    // /dev/null.
    if (options.stdinData) {
      ::dup2(inPipe[0], STDIN_FILENO);
    } else {
      int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, STDIN_FILENO);
    }
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    ::execve(bin.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  // While the parent held the slave open, the master would not report a hangup after the child
  // ended.
  if (slave >= 0) ::close(slave);

  RunResult result;
  int outFd = options.stdoutOnPty ? master : outPipe[0];
  // Non-blocking descriptors let the loop read or write once per wakeup, and let the final drain
  // of the pty stop when nothing is left.
  setNonBlocking(outFd);
  setNonBlocking(errPipe[0]);
  setNonBlocking(inPipe[1]);
  std::string input = options.stdinData.value_or("");
  std::size_t inputPos = 0;
  int inFd = inPipe[1];
  if (!options.stdinData) {
    ::close(inFd);
    inFd = -1;
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  int status = 0;
  bool exited = false;
  char buf[65536];
  while (outOpen || errOpen) {
    // Closing the pipe once all input is written is what gives the child its end of file.
    if (inFd >= 0 && inputPos == input.size()) {
      ::close(inFd);
      inFd = -1;
    }
    struct pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {outFd, POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
    int remaining = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now()).count());
    // The deadline covers the whole run, not each wait. The killed child is still reaped after the
    // loop, so signal becomes SIGKILL unless it had already ended.
    if (remaining <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // A pty master never reports end of file while the child lives; poll
    // the child too.
    int ready = ::poll(fds, static_cast<nfds_t>(n), std::min(remaining, 50));
    if (ready < 0 && errno != EINTR) break;
    // Testing for any event, not just POLLIN, also catches a hangup: the read then returns 0 for a
    // pipe, or fails with EIO for a pty master, and both close the stream.
    if (outIdx >= 0 && fds[outIdx].revents) {
      ssize_t r = ::read(outFd, buf, sizeof buf);
      if (r > 0) result.out.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR)) outOpen = false;
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      ssize_t r = ::read(errPipe[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR)) errOpen = false;
    }
    if (inIdx >= 0 && fds[inIdx].revents) {
      ssize_t w = ::write(inFd, input.data() + inputPos, input.size() - inputPos);
      if (w > 0) inputPos += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) { ::close(inFd); inFd = -1; }
    }
    // Reaping here fills status, and exited keeps the code after the loop from waiting for the
    // same pid again.
    if (options.stdoutOnPty && !exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      // Drain what is left on the master, then stop.
      for (;;) {
        ssize_t r = ::read(outFd, buf, sizeof buf);
        if (r > 0) result.out.append(buf, static_cast<std::size_t>(r));
        else break;
      }
      outOpen = false;
    }
  }
  if (inFd >= 0) ::close(inFd);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (master >= 0) ::close(master);
  if (!exited) ::waitpid(pid, &status, 0);
  // A child that could not enter workDir gives 126 and one that could not be executed gives 127.
  // After a death by signal, status keeps its initial -1.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace tovi::testing
