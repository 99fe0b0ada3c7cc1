// Raw mode on a terminal for as long as a RawMode object lives: the
// attributes found on entry are put back when it is destroyed, on every way
// out of its owner's scope (return, exception, unwinding from a fatal error).
#pragma once

#include <termios.h>

namespace tovi {

// Raw input and output for a key-driven program: no line editing, no echo,
// no signals from Ctrl+C or Ctrl+Z, no CR/NL translation in either
// direction, no flow control, 8-bit characters, and a read that returns as
// soon as one byte is there.
termios rawAttributes(const termios& saved);

// Keys only: each key readable as typed and not echoed, but everything else
// as it was: output still post-processed (NL written as CR NL), Ctrl+C
// still SIGINT. For a program that draws with the terminal's own output
// settings and must not have keys typed meanwhile echoed into its output.
termios keysOnlyAttributes(const termios& saved);

class RawMode {
 public:
  enum class Level { keysOnly, full };

  // Switches fd to raw mode, or keys-only mode. active() tells whether that
  // worked; when it did not, the terminal was left as it was and the
  // destructor does nothing.
  explicit RawMode(int fd, Level level = Level::full);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // From keys-only to full raw mode, keeping keys typed meanwhile. False
  // when that failed; the terminal is then as it was before the call.
  bool makeFull();

  bool active() const { return active_; }
  // The attributes found on entry, which the destructor puts back.
  const termios& saved() const { return saved_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
};

}  // namespace tovi
