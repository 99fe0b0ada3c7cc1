#include "e2e/terminal_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/run_binary.h"
#include "e2e/screen_areas.h"
#include "support/read_file.h"
#include "support/shell.h"

namespace tovi::testing {

namespace {

// The most screenshots one wait takes: over a minute on an idle machine, far
// more than any terminal needs to draw, and more still on a busy one (each
// screenshot then takes longer too). Only a hang reaches it.
constexpr int mostScreenshots = 300;
// The most checks of a process's state while waiting for it, 5 ms apart
// and more.
constexpr int mostChecks = 30000;
// The most a helper program (convert, tmux, kitty's remote control) may
// take before it counts as hung.
constexpr int helperSeconds = 120;

// The kitty build beside the project, or in TOVI_SHARED_DIR when set (a
// worktree kept elsewhere).
std::string newKittyPath() {
  const char* shared = std::getenv("TOVI_SHARED_DIR");
  const std::string dir = shared ? shared : std::string(TOVI_SOURCE_DIR) + "/../shared";
  return dir + "/tools/kitty-0.47.4/bin/kitty";
}
const std::string newKitty = newKittyPath();

template <typename Done>
bool waitUntil(Done done) {
  for (int i = 0; i < mostChecks; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A field of the main thread's /proc entry: its read syscalls so far, or
// the syscall it sits in (-1 when unknown).
long readSyscalls(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::ifstream io("/proc/" + id + "/task/" + id + "/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

long currentSyscall(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::ifstream in("/proc/" + id + "/task/" + id + "/syscall");
  long number = -1;
  return in >> number ? number : -1;
}

// True while the main thread waits for a key: tovi's key loop polls the
// terminal, its window-size pipe and the pipe by which frames made on the
// worker arrive, without a timeout (its writes wait on one descriptor when
// the terminal is behind). A poll
// interrupted by a stop and resumed shows as restart_syscall.
bool waitsForAKey(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::ifstream in("/proc/" + id + "/task/" + id + "/syscall");
  long number = -1;
  std::string fds, count;
  if (!(in >> number)) return false;
  if (number == SYS_restart_syscall) return true;
  return (number == SYS_poll || number == SYS_ppoll) && in >> fds >> count && std::stol(count, nullptr, 16) >= 2;
}

// Bytes typed into tovi's terminal that it has not read yet (-1: unknown).
int unreadInput(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int pending = -1;
  if (::ioctl(fd, FIONREAD, &pending) != 0) pending = -1;
  ::close(fd);
  return pending;
}

// True when no thread of the process runs or waits for a CPU or a disk:
// a worker still making a frame is running or runnable, an idle one sleeps.
bool everyThreadSleeps(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return false;
  int threads = 0;
  for (const auto& task : tasks) {
    const std::string stat = readFile(task.path().string() + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') return false;
    ++threads;
  }
  return threads > 0;
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0 && currentSyscall(pid) != -1; }

}  // namespace

TerminalWindow::TerminalWindow(TerminalSpec spec, const std::string& scratchPrefix)
    : spec_(std::move(spec)), dir_(scratchPrefix) {}

TerminalWindow::~TerminalWindow() {
  // The multiplexer's server outlives the terminal that started it (tmux
  // runs one of its own, screen detaches when its terminal goes): it ends
  // first, then the terminal, then the X server.
  if (terminal_ && spec_.multiplexer == "tmux") tmux({"kill-server"});
  if (terminal_ && spec_.multiplexer == "screen") {
    runToEnd({"screen", "-S", "tovi-e2e", "-X", "quit"}, env_, helperSeconds);
  }
  terminal_.reset();
  x_.reset();
}

std::string TerminalWindow::program() const {
  if (spec_.terminal == "kitty-0.47") return newKitty;
  if (spec_.terminal == "urxvt" || spec_.terminal == "stterm") return spec_.terminal;
  return spec_.terminal.starts_with("kitty") ? "kitty" : "xterm";
}

std::string TerminalWindow::prepare(const std::vector<std::string>& tools) {
  if (spec_.terminal == "kitty-0.47") {
    // It needs Debian's kitty for its run-time libraries.
    if (::access(newKitty.c_str(), X_OK) != 0) {
      return "no " + newKitty + " (a test tool beside the project, not part of it)";
    }
    if (!haveProgram("kitty")) return "kitty is not installed (scripts/setup installs it)";
  }
  std::vector<std::string> needed = {"convert", "import"};
  if (spec_.terminal != "kitty-0.47") needed.push_back(program());
  if (!spec_.multiplexer.empty()) needed.push_back(spec_.multiplexer);
  needed.insert(needed.end(), tools.begin(), tools.end());
  for (const std::string& tool : needed) {
    if (!haveProgram(tool)) return tool + " is not installed (scripts/setup installs it)";
  }
  std::string whyNot;
  x_ = XvfbSession::start(dir_.path(), whyNot);
  if (!x_) return whyNot;
  env_ = x_->baseEnvironment();
  env_["LC_ALL"] = "C.UTF-8";
  env_["E2E_ERR"] = file("stderr");
  env_["E2E_STATUS"] = file("status");
  env_["E2E_PID"] = file("pid");
  // kitty draws with OpenGL; Xvfb has no GPU, so Mesa's software renderer.
  if (spec_.terminal.starts_with("kitty")) env_["LIBGL_ALWAYS_SOFTWARE"] = "1";
  for (const auto& [k, v] : spec_.env) env_[k] = v;
  return "";
}

bool TerminalWindow::convert(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runToEnd(argv, x_->baseEnvironment(), helperSeconds) == 0;
}

void TerminalWindow::start(const std::vector<std::string>& command) {
  std::vector<std::string> argv;
  const auto points = [&](int own) { return std::to_string(spec_.fontSize > 0 ? spec_.fontSize : own); };
  const auto cells = [&](const char* own) { return (spec_.cells.empty() ? own : spec_.cells) + "+0+0"; };
  if (spec_.terminal == "urxvt") {
    argv = {"urxvt", "+sb", "-bg", backgroundName, "-fg", spec_.foreground,
            "-fn", "xft:DejaVu Sans Mono:size=" + points(10), "-geometry", cells("100x40"), "-e"};
  } else if (spec_.terminal == "stterm") {
    argv = {"stterm", "-f", "DejaVu Sans Mono:size=" + points(10), "-g", cells("100x40"), "-e"};
  } else if (spec_.terminal == "xterm-vt420") {
    // xterm in its default identity: no Sixel at all (its DA1 lacks the 4).
    argv = {"xterm", "-fa", "DejaVu Sans Mono", "-fs", points(10), "-bg", backgroundName, "-fg", spec_.foreground,
            "-geometry", cells("100x40"), "-e"};
  } else if (spec_.terminal.starts_with("xterm")) {
    const bool large = spec_.terminal == "xterm16";
    const std::string geometry = cells(large ? "76x24" : spec_.terminal == "xterm-wide" ? "150x40" : "100x40");
    // VT340 emulation with 256 colour registers: xterm's Sixel support is
    // off in its default VT420 identity and it has only 16 registers.
    argv = {"xterm",
            "-ti",
            "vt340",
            "-xrm",
            "XTerm*decTerminalID: vt340",
            "-xrm",
            "XTerm*numColorRegisters: 256",
            "-xrm",
            "XTerm*sixelScrolling: true",
            "-fa",
            "DejaVu Sans Mono",
            "-fs",
            points(large ? 16 : 10),
            "-bg",
            backgroundName,
            "-fg",
            spec_.foreground,
            "-geometry",
            geometry};
    for (const std::string& resource : spec_.resources) argv.insert(argv.end(), {"-xrm", resource});
    argv.push_back("-e");
  } else {
    const std::string pixels = spec_.windowPixels.empty() ? "800x600" : spec_.windowPixels;
    const std::size_t by = pixels.find('x');
    // kitty's default font is the system's monospace font, which differs
    // between machines (Noto Sans Mono, where installed, has taller cells).
    argv = {program(),
            "--config",
            "NONE",
            "-o",
            "font_family=DejaVu Sans Mono",
            "-o",
            "font_size=" + points(spec_.terminal == "kitty-0.47" ? 12 : 11),
            "-o",
            std::string("background=") + backgroundName,
            "-o",
            "foreground=" + spec_.foreground,
            "-o",
            "remember_window_size=no",
            "-o",
            "initial_window_width=" + pixels.substr(0, by),
            "-o",
            "initial_window_height=" + pixels.substr(by + 1),
            "-o",
            "placement_strategy=top-left",
            "-o",
            "window_padding_width=0",
            "-o",
            "linux_display_server=x11"};
    // kitty as seen over ssh: TERM xterm-256color and no KITTY_WINDOW_ID
    // (the shell of startTovi unsets the names in E2E_UNSET).
    if (spec_.terminal == "kitty-unnamed") {
      argv.insert(argv.end(), {"-o", "term=xterm-256color"});
      env_["E2E_UNSET"] = "KITTY_WINDOW_ID";
    }
    if (spec_.remoteControl) {
      argv.insert(argv.end(),
                  {"-o", "allow_remote_control=yes", "--listen-on", "unix:" + file("kitty.sock")});
    }
  }
  if (spec_.multiplexer == "tmux") {
    const std::string conf = file("tmux.conf");
    std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
    if (spec_.attachAgain) {
      // Once the client detaches, the shell attaches again in the same
      // terminal; the server's end ends both.
      env_["E2E_TMUX_SOCKET"] = file("tmux.sock");
      argv.insert(argv.end(), {"sh", "-c", "\"$@\"; exec tmux -S \"$E2E_TMUX_SOCKET\" attach", "sh"});
    }
    argv.insert(argv.end(),
                {"tmux", "-S", file("tmux.sock"), "-f", conf, "new-session", "-s", "v"});
  } else if (spec_.multiplexer == "screen") {
    env_["SCREENDIR"] = file("screens");
    std::filesystem::create_directory(env_["SCREENDIR"]);
    ::chmod(env_["SCREENDIR"].c_str(), 0700);
    argv.insert(argv.end(), {"screen", "-c", "/dev/null", "-S", "tovi-e2e"});
  }
  argv.insert(argv.end(), command.begin(), command.end());
  terminal_ = std::make_unique<ChildProcess>(argv, env_, file("terminal.log"));
}

void TerminalWindow::startTovi(const std::vector<std::string>& toviArgs, const std::string& after,
                               const std::string& before) {
  // The window stays open after tovi until the test ends it.
  std::vector<std::string> command = {
      "sh", "-c",
      std::string(spec_.hideCursor ? "printf '\\033[?25l'; " : "") +
          "[ -n \"$E2E_UNSET\" ] && unset $E2E_UNSET; " +
          (before.empty() ? "" : before + "; ") +
          "sh -c 'echo $$ >\"$E2E_PID\"; exec \"$@\"' sh \"$@\" 2>\"$E2E_ERR\"; "
      "echo $? >\"$E2E_STATUS\"; " +
          (after.empty() ? "" : after + "; ") + "exec sleep 3600",
      "sh", binaryPath()};
  command.insert(command.end(), toviArgs.begin(), toviArgs.end());
  start(command);
}

bool TerminalWindow::running() { return terminal_ && terminal_->running(); }

std::string TerminalWindow::terminalLog() const { return readFile(file("terminal.log")); }
std::string TerminalWindow::toviStatus() const { return readFile(file("status")); }
std::string TerminalWindow::toviErrors() const { return readFile(file("stderr")); }

pid_t TerminalWindow::toviPid() const {
  return static_cast<pid_t>(std::atol(readFile(file("pid")).c_str()));
}

std::optional<RgbPicture> TerminalWindow::steadyScreen(const Ready& ready) {
  std::optional<RgbPicture> last;
  for (int i = 0; i < mostScreenshots && running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<RgbPicture> shot = x_->screenshot();
    if (!shot) continue;
    if (last && shot->rgb == last->rgb && ready(*shot)) return shot;
    last = std::move(shot);
  }
  return std::nullopt;
}

std::optional<RgbPicture> TerminalWindow::screenToJudge(const Ready& ready) {
  std::optional<RgbPicture> shot = steadyScreen(ready);
  if (!shot && running()) shot = x_->screenshot();
  return shot;
}

bool TerminalWindow::waitUntilIdle() {
  pid_t pid = 0;
  if (!waitUntil([&] { return (pid = toviPid()) > 0; })) return false;
  if (::kill(pid, 0) == 0 && currentSyscall(pid) == -1) return steadyScreen().has_value();
  // Twice in a row, so that a thread caught between two pieces of work
  // does not pass for an idle one.
  int idle = 0;
  return waitUntil([&] {
    if (!alive(pid)) return true;
    idle = waitsForAKey(pid) && unreadInput(pid) <= 0 && everyThreadSleeps(pid) ? idle + 1 : 0;
    return idle >= 2;
  });
}

bool TerminalWindow::press(const std::string& key) {
  // tovi waits for a key in poll(2) once its frame is written.
  pid_t pid = 0;
  if (!waitUntil([&] { return (pid = toviPid()) > 0; })) return false;
  // Where its /proc entry cannot be read (a ptrace scope that hides
  // processes other than our own children), a settled screen stands in.
  const bool watched = ::kill(pid, 0) != 0 || currentSyscall(pid) != -1;
  if (!watched) steadyScreen();
  if (watched &&
      !waitUntil([&] { return !alive(pid) || (waitsForAKey(pid) && unreadInput(pid) <= 0); })) {
    return false;
  }
  const long before = readSyscalls(pid);
  int sent;
  if (spec_.multiplexer == "tmux") {
    sent = tmux({"send-keys", "-t", "v", key});
  } else {
    // kitty's remote control types text: the named keys as their bytes.
    const std::string text = key == "Right"    ? "\\x1b[C"
                             : key == "Left"   ? "\\x1b[D"
                             : key == "Escape" ? "\\x1b"
                                               : key;
    sent = kittyControl({"send-text", "--", text});
  }
  if (sent != 0) return false;
  if (!watched) return steadyScreen().has_value() || !running();
  // While it waits for a key tovi's main thread reads nothing else, so
  // one more read there, with nothing left unread, means the key was taken
  // (tmux may pass it on only after send-keys has returned).
  return waitUntil(
      [&] { return !alive(pid) || (readSyscalls(pid) > before && unreadInput(pid) <= 0); });
}

int TerminalWindow::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux", "-S", file("tmux.sock")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runToEnd(argv, env_, helperSeconds);
}

int TerminalWindow::kittyControl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {program(), "@", "--to", "unix:" + file("kitty.sock")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runToEnd(argv, env_, helperSeconds);
}

void TerminalWindow::keepScreenshot(const std::string& name) const {
  if (const char* where = std::getenv("TOVI_E2E_SCREENSHOTS")) {
    runToEnd({"import", "-window", "root", std::string(where) + "/" + name + ".png"},
             x_->baseEnvironment(), helperSeconds);
  }
}

}  // namespace tovi::testing
