/*
 * Spawns the measuring helper with the real binary as its argument, feeds standard input from a
 * file or a pipe, and waits for the end. Standard error and the peak come back through two scratch
 * files, read only once the child has been waited for.
 */
#include "e2e/measured_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/run_binary.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace tovi::testing {

MeasuredRun runMeasured(const std::vector<std::string>& args, const std::string& input,
                        const std::vector<std::uint8_t>* feed) {
  ScratchDir scratch("tovi-budget");
  const std::string errPath = scratch.file("stderr");
  const std::string peakPath = scratch.file("peak");
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both original ends out of the child; only the copy made on its standard
  // input survives, so closing that one breaks the pipe.
  if (feed != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {TOVI_PEAK_MEMORY, peakPath, binaryPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  // These pointers reach into the strings of argv, which must not change until the spawn.
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  std::thread writer;
  if (feed != nullptr) {
    ::close(pipeFds[0]);
    // The picture, then zeros until the program closes its side.
    writer = std::thread([feed, fd = pipeFds[1]] {
      // Blocked in this thread, SIGPIPE cannot kill the test process, and the write fails with
      // EPIPE instead, which ends the loop.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      const std::vector<std::uint8_t> zeros(65536, 0);
      bool open = ::write(fd, feed->data(), feed->size()) == static_cast<ssize_t>(feed->size());
      while (open) open = ::write(fd, zeros.data(), zeros.size()) > 0;
      ::close(fd);
    });
  }
  MeasuredRun result;
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid) {
    // A child ended by a signal gives -1, as does a failed spawn.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The writer ends once no read end is left, also after a failed spawn.
  if (writer.joinable()) writer.join();
  std::ifstream(peakPath) >> result.peakKiB;
  result.err = readFile(errPath);
  return result;
}

}  // namespace tovi::testing
