// --output naming a named pipe: the rendering reaches a reader that opens
// the pipe only after tovi has come to it, as it does with `> fifo`.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/run_binary.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// True once the process sleeps in an open() (for a named pipe: waiting
// for its reader). False while it runs, and where the kernel does not tell.
bool sleepsInOpen(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string statText((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t close = statText.rfind(')');
  if (close == std::string::npos || close + 2 >= statText.size() || statText[close + 2] != 'S') {
    return false;
  }
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return (syscall >> number) && number == SYS_openat;
}

// Whether the kernel shows which call a process is in.
bool syscallsVisible() {
  std::ifstream syscall("/proc/self/syscall");
  return syscall.good();
}

TEST(OutputFifo, ReaderThatComesLaterGetsTheWholeRendering) {
  ScratchDir dir("tovi-fifo");
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> args = {"--mode", "256", "-w", "12", dataPath("app/quad.png")};
  const RunResult direct = runTovi(args);
  ASSERT_EQ(direct.status, 0);
  ASSERT_FALSE(direct.out.empty());

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    std::vector<std::string> full = {binaryPath(), "-o", fifo};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }

  // The reader comes once tovi has finished or waits in its open; where the
  // kernel does not show that, at once (the delivery is still checked).
  int raw = 0;
  bool exited = false;
  if (syscallsVisible()) {
    for (int polls = 0; polls < 600000; ++polls) {  // a bound for a hang only
      if (::waitpid(pid, &raw, WNOHANG) == pid) {
        exited = true;
        break;
      }
      if (sleepsInOpen(pid)) break;
      ::usleep(100);
    }
  }
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  char buffer[4096];
  if (exited) {
    // What a writer that has gone left in the pipe.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  } else {
    // The pipe shows neither data nor a hang-up before a writer has come,
    // so each read follows a poll.
    for (;;) {
      struct pollfd p {reader, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) {  // a bound for a hang only
        ::kill(pid, SIGKILL);
        break;
      }
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
    }
    ::waitpid(pid, &raw, 0);
  }
  ::close(reader);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(got, direct.out);
}

}  // namespace
}  // namespace tovi::testing
