// The guard that puts the terminal back when a signal ends the program: the
// dispositions it sets and puts back, and what a signal does in a child on a
// pseudo-terminal.
#include "terminal/restore_on_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "terminal/raw_mode.h"

namespace tovi {
namespace {

constexpr int restoredSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

void markerTerm(int) {}
void markerInt(int) {}

using Handler = void (*)(int);

Handler handlerOf(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

void setHandler(int sig, Handler h) {
  struct sigaction a {};
  a.sa_handler = h;
  ::sigemptyset(&a.sa_mask);
  ::sigaction(sig, &a, nullptr);
}

// The test process's own dispositions, put back after each test.
class KeepDispositions {
 public:
  KeepDispositions() {
    for (std::size_t i = 0; i < std::size(restoredSignals); ++i)
      ::sigaction(restoredSignals[i], nullptr, &kept_[i]);
  }
  ~KeepDispositions() {
    for (std::size_t i = 0; i < std::size(restoredSignals); ++i)
      ::sigaction(restoredSignals[i], &kept_[i], nullptr);
  }

 private:
  struct sigaction kept_[std::size(restoredSignals)]{};
};

TEST(RestoreOnSignal, CatchesTheFourAndPutsThePreviousDispositionsBack) {
  KeepDispositions keep;
  setHandler(SIGTERM, markerTerm);
  setHandler(SIGINT, markerInt);
  setHandler(SIGQUIT, SIG_DFL);
  setHandler(SIGHUP, SIG_DFL);
  {
    const termios saved{};
    RestoreOnSignal guard(-1, saved, "bye");
    const Handler ours = handlerOf(SIGTERM);
    EXPECT_NE(ours, markerTerm);
    EXPECT_NE(ours, SIG_DFL);
    EXPECT_NE(ours, SIG_IGN);
    for (int sig : restoredSignals) EXPECT_EQ(handlerOf(sig), ours) << strsignal(sig);
  }
  EXPECT_EQ(handlerOf(SIGTERM), markerTerm);
  EXPECT_EQ(handlerOf(SIGINT), markerInt);
  EXPECT_EQ(handlerOf(SIGQUIT), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_DFL);
}

// A picture written to a terminal: Ctrl+C, SIGTERM and SIGHUP are caught;
// SIGQUIT keeps its core dump. One guard of either kind at a time.
TEST(CloseOutputOnSignal, CatchesTheThreeAndPutsThemBack) {
  KeepDispositions keep;
  for (int sig : restoredSignals) setHandler(sig, SIG_DFL);
  setHandler(SIGINT, markerInt);
  {
    CloseOutputOnSignal guard("\x1b\\\x1b[0m");
    const Handler ours = handlerOf(SIGTERM);
    EXPECT_NE(ours, SIG_DFL);
    EXPECT_EQ(handlerOf(SIGHUP), ours);
    EXPECT_EQ(handlerOf(SIGINT), ours);
    EXPECT_EQ(handlerOf(SIGQUIT), SIG_DFL);
    const termios saved{};
    EXPECT_THROW(RestoreOnSignal(-1, saved, "bye"), std::logic_error);
  }
  EXPECT_EQ(handlerOf(SIGINT), markerInt);
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
}

// Under nohup SIGHUP is ignored, and a background job of a shell without job
// control has SIGINT and SIGQUIT ignored: the program must keep running
// through them as before.
TEST(RestoreOnSignal, LeavesIgnoredSignalsIgnored) {
  KeepDispositions keep;
  setHandler(SIGTERM, SIG_DFL);
  setHandler(SIGHUP, SIG_IGN);
  setHandler(SIGQUIT, SIG_IGN);
  setHandler(SIGINT, SIG_IGN);
  {
    const termios saved{};
    RestoreOnSignal guard(-1, saved, "bye");
    EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGQUIT), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
}

TEST(RestoreOnSignal, RefusesATextItCannotHoldAndASecondGuard) {
  KeepDispositions keep;
  const termios saved{};
  EXPECT_THROW(RestoreOnSignal(-1, saved, std::string(RestoreOnSignal::maxClosingText + 1, 'x')),
               std::length_error);
  {
    RestoreOnSignal first(-1, saved, std::string(RestoreOnSignal::maxClosingText, 'x'));
    EXPECT_THROW(RestoreOnSignal(-1, saved, "bye"), std::logic_error);
  }
  RestoreOnSignal again(-1, saved, "bye");  // the first one's end freed the place
}

// In a child on a pseudo-terminal: raw mode, half a Sixel string written,
// then SIGTERM taken on a second thread (the viewer writes streamed
// pictures from one). The string is closed, the text follows, the
// attributes are back, and the child dies of SIGTERM.
TEST(RestoreOnSignal, OnASignalFromAnotherThreadClosesTheStringAndRestores) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master);
    ::dup2(slave, STDOUT_FILENO);
    for (int sig : restoredSignals) ::signal(sig, SIG_DFL);
    RawMode raw(slave);
    if (!raw.active()) ::_exit(2);
    RestoreOnSignal guard(slave, raw.saved(), "bye");
    const char half[] = "\x1bP0;0;8q\"1;1;4;6#0";
    if (::write(STDOUT_FILENO, half, sizeof half - 1) != sizeof half - 1) ::_exit(3);
    std::thread writer([] { ::pthread_kill(::pthread_self(), SIGTERM); });
    writer.join();
    ::pause();
    ::_exit(4);
  }
  ::close(slave);

  std::string out;
  char buf[256];
  auto drain = [&] {
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
  };
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  int status = 0;
  bool ended = false;
  // Bounded by time, not by turns: once the child has closed the pty, poll
  // returns at once (hang-up), and on a busy machine the child can take a
  // while longer to become a process its parent can reap.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0 && (p.revents & POLLHUP)) ::usleep(1000);
    drain();
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  drain();
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(master);
    FAIL() << "the child did not end";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(out, "\x1bP0;0;8q\"1;1;4;6#0\x1b\\bye");

  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)));
  ::close(master);
}

// A signal taken on a second thread while standard output is a pipe nobody
// reads: its handler waits to write the closing text. The main thread,
// done meanwhile, puts the guard away; it must not go on to end the
// process as if no signal had come (exit status 0, the output cut short),
// but leave it to the handler: once the pipe is read, the text follows and
// the child dies of SIGTERM.
TEST(CloseOutputOnSignal, AGuardPutAwayWhileAHandlerWritesLeavesTheEndToIt) {
  int out[2], told[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(told), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    ::close(told[0]);
    ::dup2(out[1], STDOUT_FILENO);
    for (int sig : restoredSignals) ::signal(sig, SIG_DFL);
    {
      CloseOutputOnSignal guard("bye");
      // The pipe filled, so that the handler's write waits for a reader.
      ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
      const std::string fill(4096, 'x');
      while (::write(STDOUT_FILENO, fill.data(), fill.size()) > 0) {
      }
      ::fcntl(STDOUT_FILENO, F_SETFL, 0);
      std::atomic<pid_t> tid{0};
      std::thread taker([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        ::pthread_kill(::pthread_self(), SIGTERM);
      });
      taker.detach();
      // Until the handler waits in its write.
      bool waiting = false;
      for (int i = 0; i < 10000 && !waiting; ++i) {
        if (tid != 0) {
          std::ifstream call("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
          long number = -1;
          waiting = call >> number && number == SYS_write;
        }
        if (!waiting) ::usleep(1000);
      }
      if (!waiting) ::_exit(3);
      if (::write(told[1], "g", 1) != 1) ::_exit(4);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(told[1]);
  char g = 0;
  pollfd p{told[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the handler never waited in its write";
  ASSERT_EQ(::read(told[0], &g, 1), 1);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(out[0]);
  ::close(told[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(got.ends_with("bye")) << got.substr(got.size() > 20 ? got.size() - 20 : 0);
}

}  // namespace
}  // namespace tovi
