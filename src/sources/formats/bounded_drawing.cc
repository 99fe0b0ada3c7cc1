#include "sources/formats/bounded_drawing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "io/file_io.h"

// ThreadSanitizer cannot follow a forked process that starts threads;
// AddressSanitizer's shadow and quarantine are memory no limit can tell
// from the drawing's.
#if defined(__SANITIZE_THREAD__)
#define TOVI_DRAW_IN_PROCESS 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVI_DRAW_UNLIMITED_MEMORY 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVI_DRAW_IN_PROCESS 1
#endif
#if __has_feature(address_sanitizer)
#define TOVI_DRAW_UNLIMITED_MEMORY 1
#endif
#endif

namespace tovi {

SharedCanvas::SharedCanvas(std::size_t bytes) : bytes_(bytes) {
  void* at = ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(at);
}

SharedCanvas::~SharedCanvas() { ::munmap(data_, bytes_ == 0 ? 1 : bytes_); }

std::unique_lock<std::mutex> lockDrawingLibrary() {
  static std::mutex library;
  return std::unique_lock<std::mutex>(library);
}

// What the drawing process needs; a build that draws in process has none.
#ifndef TOVI_DRAW_IN_PROCESS
namespace {

// The private, writable memory this process has mapped (its VmData), which
// the forked process starts with: its limit counts from there.
std::size_t privateBytes() {
  FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!status.valid()) return 0;
  char text[4096];
  const ssize_t got = ::read(status.get(), text, sizeof text - 1);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* at = std::strstr(text, "VmData:");
  if (at == nullptr) return 0;
  at += 7;
  while (*at == ' ' || *at == '\t') ++at;
  std::size_t kib = 0;
  for (; *at >= '0' && *at <= '9'; ++at) kib = kib * 10 + static_cast<std::size_t>(*at - '0');
  return kib * 1024;
}

// Memory the C library has free in what it has mapped: the drawing process
// may use it again without mapping more, so the limit leaves it out.
std::size_t freeHeapBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return mallinfo2().fordblks;
#else
  return 0;
#endif
}

// In the forked process, before anything is drawn: only calls a process
// that has just been forked from a threaded one may make.
void enterDrawingProcess(pid_t parent, std::size_t dataLimit) {
  // Our handlers (the terminal's restoring on Ctrl+C, a window's resizing)
  // are not this process's to run; the signals end it instead.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &defaults, nullptr);
  struct sigaction ignore = defaults;
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGPIPE, &ignore, nullptr);
  // The thread that forked may have blocked signals that were meant for
  // the main thread; the processor-time signal must come through here.
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Gone with us, should we be ended first.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(2);
  // The library's complaints (and a failed allocation's last words) are
  // not ours to print: the run reports one line.
  const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere >= 0) {
    (void)::dup2(nowhere, STDIN_FILENO);
    (void)::dup2(nowhere, STDOUT_FILENO);
    (void)::dup2(nowhere, STDERR_FILENO);
  }
  const struct rlimit noCore {0, 0};
  (void)::setrlimit(RLIMIT_CORE, &noCore);
#ifndef TOVI_DRAW_UNLIMITED_MEMORY
  const struct rlimit data {dataLimit, dataLimit};
  (void)::setrlimit(RLIMIT_DATA, &data);
#else
  (void)dataLimit;
#endif
  // SIGXCPU at the limit, SIGKILL a second later should it be caught.
  const struct rlimit cpu {static_cast<rlim_t>(drawingSeconds), static_cast<rlim_t>(drawingSeconds + 1)};
  (void)::setrlimit(RLIMIT_CPU, &cpu);
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace
#endif

DrawingOutcome drawBounded(const std::function<std::string()>& draw, std::size_t memoryBytes,
                           std::unique_lock<std::mutex>& library) {
  const auto inProcess = [&draw] {
    const std::string message = draw();
    return message.empty() ? DrawingOutcome{} : DrawingOutcome{DrawingOutcome::Kind::failed, message};
  };
#ifdef TOVI_DRAW_IN_PROCESS
  (void)memoryBytes;
  (void)library;
  return inProcess();
#else
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return inProcess();
  FileDescriptor readEnd(fds[0]);
  FileDescriptor writeEnd(fds[1]);
  const std::size_t mapped = privateBytes();
  const std::size_t reusable = std::min(freeHeapBytes(), mapped);
  const std::size_t dataLimit = mapped - reusable + memoryBytes;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return inProcess();
  if (child == 0) {
    enterDrawingProcess(parent, dataLimit);
    std::string result;
    try {
      const std::string message = draw();
      result = message.empty() ? std::string("k") : "e" + message;
    } catch (...) {
      ::_exit(3);  // an allocation refused where one is thrown
    }
    writeAll(writeEnd.get(), result);
    ::_exit(0);
  }
  writeEnd = FileDescriptor();  // so that its end reads as the end
  // Forked: another thread may use the library while this one waits.
  library.unlock();
  struct Relock {
    std::unique_lock<std::mutex>& library;
    ~Relock() { library.lock(); }
  } relock{library};

  // What the drawing process says, until it ends or the clock's limit.
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(drawingClockSeconds);
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd pfd{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    said.append(buffer, static_cast<std::size_t>(got));
  }
  if (!ended) (void)::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return {DrawingOutcome::Kind::outOfTime, {}};
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU || sig == SIGKILL) return {DrawingOutcome::Kind::outOfTime, {}};
    return {DrawingOutcome::Kind::outOfMemory, {}};
  }
  if (!said.empty() && said[0] == 'k') return {};
  if (!said.empty() && said[0] == 'e') return {DrawingOutcome::Kind::failed, said.substr(1)};
  return {DrawingOutcome::Kind::outOfMemory, {}};
#endif
}

}  // namespace tovi
