// The terminal put back when a signal ends the program. Raw mode is undone
// by its owner's destructor, which never runs when SIGTERM, SIGHUP, SIGQUIT
// or a SIGINT sent with kill ends the process; the shell would be left
// without echo or line editing. A picture cut short by Ctrl+C leaves the
// terminal inside its escape string or a colour. While a guard lives, each
// of its signals puts the terminal back, writes a closing text to standard
// output, and then ends the process as that signal would have.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace tovi {

// Room for a closing text: the handler may not allocate.
inline constexpr std::size_t maxClosingText = 64;

// For the viewer, which owns the terminal in raw mode.
class RestoreOnSignal {
 public:
  static constexpr std::size_t maxClosingText = tovi::maxClosingText;

  // On SIGTERM, SIGHUP, SIGQUIT or SIGINT: tcsetattr(fd, TCSAFLUSH, saved),
  // then String Terminator followed by closingText on standard output.
  // Signals found ignored stay ignored (a program started under nohup keeps
  // running when its terminal hangs up). One guard at a time, of either
  // kind; the handlers read state kept in static storage. Throws
  // std::length_error when closingText is longer than maxClosingText,
  // std::logic_error when another guard is alive.
  RestoreOnSignal(int fd, const termios& saved, std::string_view closingText);
  // Puts the previous dispositions back.
  ~RestoreOnSignal();
  RestoreOnSignal(const RestoreOnSignal&) = delete;
  RestoreOnSignal& operator=(const RestoreOnSignal&) = delete;
};

// For a picture written to a terminal: on SIGINT (Ctrl+C), SIGTERM or
// SIGHUP, closingText alone (the terminal's modes were never changed), with
// the same rules as RestoreOnSignal.
class CloseOutputOnSignal {
 public:
  explicit CloseOutputOnSignal(std::string_view closingText);
  ~CloseOutputOnSignal();
  CloseOutputOnSignal(const CloseOutputOnSignal&) = delete;
  CloseOutputOnSignal& operator=(const CloseOutputOnSignal&) = delete;
};

}  // namespace tovi
