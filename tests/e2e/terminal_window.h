// A real terminal emulator on a private X server, for the tests that judge
// tovi by what a person would see: xterm (Sixel, in VT340 mode) or kitty
// (the Kitty graphics protocol), each with its font pinned, optionally
// running tmux or GNU screen, with a script that runs tovi in it, keys
// typed into it and screenshots taken once the screen has settled.
//
// Nothing here waits for a fixed time: every wait is for a state (a screen
// that holds what the test looks for, a key read, a window that ended),
// bounded only to catch a hang, so a loaded machine is slower, not wrong.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/xvfb_session.h"
#include "support/scratch_dir.h"

namespace tovi::testing {

struct TerminalSpec {
  // "xterm": DejaVu Sans Mono at 10 points, 100 x 40 cells of 8 x 17
  // pixels (it reports 804 x 684, its border counted in). "xterm16": the
  // same font at 16 points, 76 x 24 cells of 13 x 27 pixels (992 x 652
  // reported); xterm draws no Sixel picture over 1000 pixels wide or high,
  // so a picture as wide as the window stays within that. "kitty":
  // Debian's kitty, DejaVu Sans Mono at 11 points, cells of 9 x 18 in a
  // window of 800 x 600. "kitty-0.47": the newer kitty of
  // ../shared/tools/kitty-0.47.4 beside the project, or of TOVI_SHARED_DIR
  // when set (a test tool, absent from a user's clone: the test skips), the
  // same font at 12 points, cells of 10 x 19. "xterm-wide": "xterm" at 150 x 40 cells, wider
  // than the 1000 pixels xterm draws Sixel in. "xterm-vt420": xterm in its
  // default identity, which has no Sixel. "kitty-unnamed": "kitty" as seen
  // over ssh, TERM xterm-256color and no KITTY_WINDOW_ID. "urxvt" (256
  // colours, no scroll bar) and "stterm" (Debian's st, 24-bit colour, its
  // own black background): DejaVu Sans Mono at 10 points, 100 x 40 cells,
  // terminals that draw no pictures.
  std::string terminal = "xterm";
  std::string foreground = "white";
  // In place of the terminal's own: the font's size in points, the window's
  // columns and rows ("120x45"; xterm, urxvt, stterm) or its pixels
  // ("1000x700"; kitty).
  int fontSize = 0;
  std::string cells = "";
  std::string windowPixels = "";
  // xterm only: more resources ("XTerm*maxGraphicSize: 2000x2000").
  std::vector<std::string> resources = {};
  // "", "tmux" (allow-passthrough on, no status line) or "screen".
  std::string multiplexer = "";
  // The shell of startTovi hides the cursor before tovi starts.
  bool hideCursor = true;
  // tmux only: a client that detaches gives the shell back to the terminal,
  // which attaches again to the same session.
  bool attachAgain = false;
  // kitty only: keys and window sizes through kitty's remote control.
  bool remoteControl = false;
  // Beside the base environment (PATH, HOME, DISPLAY, LC_ALL=C.UTF-8).
  std::map<std::string, std::string> env = {};
};

class TerminalWindow {
 public:
  using Ready = std::function<bool(const RgbPicture&)>;

  explicit TerminalWindow(TerminalSpec spec, const std::string& scratchPrefix = "tovi-e2e-term");
  ~TerminalWindow();
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  // Checks that the terminal, the multiplexer, ImageMagick and `tools` are
  // there and starts the X server. Empty when all is ready, otherwise why
  // not, for GTEST_SKIP.
  std::string prepare(const std::vector<std::string>& tools = {});

  std::string file(const std::string& name) const { return dir_.file(name); }
  const XvfbSession& x() const { return *x_; }
  // The environment of the terminal and of everything started in it.
  const std::map<std::string, std::string>& env() const { return env_; }

  // ImageMagick's convert with these arguments, to its end.
  bool convert(const std::vector<std::string>& args) const;

  // Starts the terminal running `command`, inside the multiplexer when the
  // TerminalSpec names one.
  void start(const std::vector<std::string>& command);
  // Starts it running tovi with these arguments from a shell that hides the
  // cursor (unless TerminalSpec::hideCursor is off), runs the shell commands `before`,
  // keeps tovi's process id, standard error and exit status (see below),
  // runs `after` once tovi has ended and keeps the window open.
  void startTovi(const std::vector<std::string>& toviArgs, const std::string& after = "",
                 const std::string& before = "");

  bool running();
  std::string terminalLog() const;
  // What the shell of startTovi kept: tovi's exit status ("0\n"; empty
  // while it runs) and its standard error.
  std::string toviStatus() const;
  std::string toviErrors() const;
  // tovi's process id, once the shell has written it (0 before).
  pid_t toviPid() const;

  // The screen once two screenshots in a row agree and `ready` holds for
  // it; nothing when the terminal ended first, or no such screen came
  // within a bound that only a hang passes.
  std::optional<RgbPicture> steadyScreen(const Ready& ready = [](const RgbPicture&) {
    return true;
  });
  // The same, but when no such screen came, the screen as it is then, so
  // that the test's own checks say what is wrong with it; nothing only when
  // the terminal ended.
  std::optional<RgbPicture> screenToJudge(const Ready& ready);

  // Waits until tovi has nothing to do but wait for a key: its main thread
  // waits for one with nothing unread and every other thread sleeps (the
  // main thread waits for keys while a worker makes the frame, too). Where
  // its /proc entry cannot be read, a settled screen stands in.
  bool waitUntilIdle();

  // Types a key (tmux's key names, or the bytes kitty's remote control
  // sends) once tovi waits for one, and waits until tovi has read it, so
  // that two keys never arrive in one read.
  bool press(const std::string& key);
  // tmux or kitty's remote control with these arguments, to its end.
  int tmux(const std::vector<std::string>& args) const;
  int kittyControl(const std::vector<std::string>& args) const;

  // A screenshot as `name`.png in the folder TOVI_E2E_SCREENSHOTS names,
  // when it is set, to look at by eye.
  void keepScreenshot(const std::string& name) const;

 private:
  std::string program() const;

  TerminalSpec spec_;
  ScratchDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<XvfbSession> x_;
  std::unique_ptr<ChildProcess> terminal_;
};

}  // namespace tovi::testing
