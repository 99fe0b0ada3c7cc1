// The terminal the program runs on, as far as the record of what it can
// do is measured from it: its window, whether it may be asked, and one
// round trip of questions. Behind an interface so that tests can put a
// made-up terminal in its place.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "environment/environment.h"
#include "terminal/multiplexer.h"
#include "terminal/terminal.h"

namespace tovi {

// How long a terminal may take to answer: every terminal tried answered
// DA1 within milliseconds, over ssh a round trip takes tens. A terminal
// that has begun to answer gets as long again to finish.
inline constexpr std::chrono::milliseconds answerBound{500};

class TerminalDevice {
 public:
  virtual ~TerminalDevice() = default;
  // One TIOCGWINSZ: of standard output when it is a terminal, else of the
  // controlling terminal; nothing when neither answers.
  virtual std::optional<WindowSize> window() = 0;
  // Standard output is the controlling terminal and this process is in its
  // foreground process group: the terminal's answers come back to us, and
  // a job in the background would be stopped for reading.
  virtual bool askable() = 0;
  // Writes `batch` to the terminal and reads its answers in raw mode
  // without echo until DA1's answer or the bound; what came back. The
  // terminal's modes are put back on every way out.
  virtual std::string roundTrip(std::string_view batch) = 0;
  // What the multiplexer the environment names says of our pane; nothing
  // when standard output is not the pane's terminal.
  virtual std::optional<MultiplexerPane> pane(const Environment& env) = 0;
};

// The process's own terminal.
class SystemTerminal final : public TerminalDevice {
 public:
  std::optional<WindowSize> window() override;
  bool askable() override;
  std::string roundTrip(std::string_view batch) override;
  std::optional<MultiplexerPane> pane(const Environment& env) override;
};

// Reads from fd, already in raw mode, until complete(bytes) holds, or the
// bound passes with nothing read, or twice the bound passes in all; then
// whatever else is already there. Stops early at a Ctrl+C typed meanwhile
// (ISIG is off in raw mode): *interrupted is set.
std::string readAnswers(int fd, bool (*complete)(std::string_view), std::chrono::milliseconds bound,
                        bool* interrupted);

}  // namespace tovi
