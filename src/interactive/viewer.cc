#include "interactive/viewer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "interactive/file_list.h"
#include "interactive/frame.h"
#include "interactive/keys.h"
#include "plan/geometry.h"
#include "terminal/escapes.h"
#include "terminal/multiplexer.h"
#include "terminal/raw_mode.h"
#include "terminal/restore_on_signal.h"
#include "terminal/terminal.h"
#include "text/escape_controls.h"

namespace tovi {

namespace {

constexpr std::size_t keyBufferSize = 10;
constexpr std::string_view blankScreen = escapes::eraseScreen;

// The way out: a blank screen. A Kitty picture goes with the erase in the
// terminal itself, but inside tmux or screen the erase is the
// multiplexer's own (it redraws the pane) and the outer terminal keeps the
// last picture over whatever the shell prints next, so it is deleted
// through the multiplexer as each frame does.
std::string closingScreen(const ViewerSettings& settings) {
  std::string out(blankScreen);
  if (settings.mode == Mode::tgp && settings.terminal.pane) {
    out += passThrough(escapes::kittyDeleteAll, *settings.terminal.pane);
  }
  return out;
}

void drawCurrentImage(const ViewerSettings& settings, const std::vector<std::string>& files,
                      std::size_t currentIndex, const FrameWriter& writeOut) {
  const auto [termW, termH] = getTerminalSize();
  writeFrame(writeOut, settings, files, currentIndex, termW, termH);
}

}  // namespace

KeyLoopEnd runKeyLoop(int fd, std::size_t count, std::size_t& currentIndex,
                      const std::function<void()>& draw, const KeyLoopLimits& limits) {
  int failedInARow = 0;
  for (;;) {
    std::uint8_t keys[keyBufferSize];
    std::memset(keys, 0, sizeof keys);
    const ssize_t n = ::read(fd, keys, sizeof keys);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (++failedInARow >= limits.maxFailedReads) return KeyLoopEnd::inputLost;
      std::this_thread::sleep_for(limits.pause);
      continue;
    }
    failedInARow = 0;
    switch (decodeKeys(keys, static_cast<std::size_t>(n))) {
      case KeyAction::quit:
        return KeyLoopEnd::quit;
      case KeyAction::next:
        if (currentIndex + 1 < count) {
          ++currentIndex;
          draw();
        }
        break;
      case KeyAction::previous:
        if (currentIndex > 0) {
          --currentIndex;
          draw();
        }
        break;
      case KeyAction::ignore:
        break;
    }
  }
}

void runInteractiveMode(const std::vector<std::string>& args, const DrawSettings& drawing,
                        OutputSink& sink) {
  // The viewer's output is decoration on a terminal; if that terminal went
  // away, the next key read finds out and ends the viewer.
  const FrameWriter writeOut = [&sink](std::string_view text) { (void)sink.write(text); };
  ViewerSettings settings;
  static_cast<DrawSettings&>(settings) = drawing;

  const FileListing listing = buildFileList(args);
  if (!listing.error.empty()) {
    writeOut("Error reading directory: " + escapeControls(listing.error) + "\n");
    return;
  }
  const std::vector<std::string>& files = listing.files;
  settings.regularFilesOnly = listing.fromDirectory;
  if (files.empty()) {
    writeOut("No images found\n");
    return;
  }

  // The first picture goes up before the terminal is touched.
  std::size_t currentIndex = 0;
  const auto draw = [&] { drawCurrentImage(settings, files, currentIndex, writeOut); };
  draw();

  // Declared in this order so that the signal handlers are gone before the
  // attributes are put back, and those are put back before the handle is
  // closed.
  ControllingTerminal tty(O_RDONLY);
  if (!tty.valid()) {
    writeOut("Error: cannot open terminal for input\n");
    return;
  }
  RawMode raw(tty.fd());
  if (!raw.active()) {
    writeOut("Error: cannot set raw mode\n");
    return;
  }
  // From now on a file that keeps us waiting gives way to a key.
  settings.keyboardFd = tty.fd();
  // SIGTERM, SIGHUP, SIGQUIT and a SIGINT from kill end the viewer as
  // quitting does, terminal restored and screen erased, then as the signal
  // would.
  const std::string closing = closingScreen(settings);
  const RestoreOnSignal onSignal(tty.fd(), raw.saved(), closing);
  runKeyLoop(tty.fd(), files.size(), currentIndex, draw);
  writeOut(closing);
}

}  // namespace tovi
