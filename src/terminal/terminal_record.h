// The record of the terminal, made in one place once per run: what the
// variables say, one window measurement, the multiplexer's pane, and at
// most one round trip of questions, asked only when standard output is the
// controlling terminal and only the first time an answer is wanted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "environment/environment.h"
#include "terminal/answers.h"
#include "terminal/profile.h"
#include "terminal/terminal_device.h"

namespace tovi {

class TerminalRecord {
 public:
  // Reads the variables and measures the window; asks nothing yet.
  TerminalRecord(const Environment& env, TerminalDevice& device);

  const TerminalProfile& profile() const { return profile_; }

  // Writes the questions and reads the answers, for a caller that already
  // holds the terminal in raw mode (the viewer reading keys).
  using RoundTrip = std::function<std::string(std::string_view questions)>;

  // The answers to `questions` (and DA1), asking the terminal the first
  // time: nothing when it may not be asked, or when tmux lets nothing
  // through to it. A run asks once: later calls get what that one gave,
  // whatever they want, so the first asks for all the run may need. The
  // round trip is the device's own unless `through` is given.
  const TerminalAnswers* ask(const Questions& questions, const RoundTrip& through = {});
  bool asked() const { return asked_; }

  // What the multiplexer says of our pane, asked the first time it is
  // wanted and only when standard output is the pane's terminal (a file or
  // a pipe gets the bytes it would get outside one).
  const std::optional<MultiplexerPane>& pane();

  // The window measured again, after it changed size.
  void remeasureWindow() { profile_.window = device_.window(); }

 private:
  const Environment& env_;
  TerminalDevice& device_;
  TerminalProfile profile_;
  bool asked_ = false;
  bool paneAsked_ = false;
};

}  // namespace tovi
