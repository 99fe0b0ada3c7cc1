// The terminal put back when a signal ends the program. Raw mode is undone
// by its owner's destructor, which never runs when SIGTERM, SIGHUP, SIGQUIT
// or a SIGINT sent with kill ends the process; the shell would be left
// without echo or line editing. While a RestoreOnSignal lives, each of those
// signals restores the saved attributes, writes a closing text to standard
// output, and then ends the process as that signal would have.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace tovi {

class RestoreOnSignal {
 public:
  // Room for the closing text: the handler may not allocate.
  static constexpr std::size_t maxClosingText = 64;

  // On a signal: tcsetattr(fd, TCSAFLUSH, saved), then String Terminator
  // followed by closingText on standard output. Signals found ignored stay
  // ignored (a program started under nohup keeps running when its terminal
  // hangs up). One object at a time; the handlers read state kept in
  // static storage. Throws std::length_error when closingText is longer
  // than maxClosingText, std::logic_error when another one is alive.
  RestoreOnSignal(int fd, const termios& saved, std::string_view closingText);
  // Puts the previous dispositions back.
  ~RestoreOnSignal();
  RestoreOnSignal(const RestoreOnSignal&) = delete;
  RestoreOnSignal& operator=(const RestoreOnSignal&) = delete;
};

}  // namespace tovi
