// Output that standard output does not take (a full disk, a reader that
// has gone) ends every route the same way: one line naming the reason on
// standard error and status 1, so that a cut file or a lost screen never
// passes for a finished one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_binary.h"

extern char** environ;

namespace tovi::testing {
namespace {

struct Outcome {
  int status = -1;  // -1 when ended by a signal
  std::string err;
};

// Runs tovi in a session of its own (no /dev/tty) with an empty
// environment, standard output on `stdoutFd`, standard input /dev/null.
Outcome runWithStdout(int stdoutFd, const std::vector<std::string>& args) {
  int errPipe[2];
  EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  const std::string binary = binaryPath();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(errPipe[1]);
  Outcome outcome;
  EXPECT_EQ(spawned, 0);
  char buffer[4096];
  for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) {
    outcome.err.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(errPipe[0]);
  int raw = 0;
  if (spawned == 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) {
    outcome.status = WEXITSTATUS(raw);
  }
  return outcome;
}

// The pictures, screens and scripts each route writes, with the words its
// failed write is reported in.
struct Route {
  std::vector<std::string> args;
  std::string prefix;
};

std::vector<Route> routes() {
  const std::string picture = dataPath("app/quad.png");
  const std::string writing = "Error writing output: write /dev/stdout: ";
  return {
      {{"--mode", "rgb", "-w", "2", "-h", "1", picture}, writing},
      {{"--mode", "ascii", picture}, writing},
      {{"--mode", "tgp", "-w", "2", "-h", "1", picture}, writing},
      {{"--mode", "tgp", picture}, writing},
      {{"--mode", "sixel", "-w", "2", "-h", "1", picture}, "Failed to encode sixel: write /dev/stdout: "},
      {{"--help"}, writing},
      {{"--help", "--width", "5", picture}, writing},
      {{"--version"}, writing},
      {{"version"}, writing},
      {{}, writing},  // banner and help screen
      {{"--qr"}, writing},
      {{"completion", "bash"}, writing},
      {{"completion", "fish", "--help"}, writing},
  };
}

std::string describe(const std::vector<std::string>& args) {
  std::string out = "tovi";
  for (const std::string& a : args) out += " " + a;
  return out;
}

TEST(WriteFailures, FullDeviceIsReportedByEveryRoute) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const Route& r : routes()) {
    const Outcome o = runWithStdout(full, r.args);
    EXPECT_EQ(o.status, 1) << describe(r.args);
    EXPECT_EQ(o.err, r.prefix + "no space left on device\n") << describe(r.args);
  }
  ::close(full);
}

// A pipe whose reader has gone before the first byte: the write fails at
// once, whatever the size, and the program neither dies of SIGPIPE nor
// claims success.
TEST(WriteFailures, ClosedPipeIsReportedByEveryRoute) {
  for (const Route& r : routes()) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    const Outcome o = runWithStdout(fds[1], r.args);
    ::close(fds[1]);
    EXPECT_EQ(o.status, 1) << describe(r.args);
    EXPECT_EQ(o.err, r.prefix + "broken pipe\n") << describe(r.args);
  }
}

}  // namespace
}  // namespace tovi::testing
