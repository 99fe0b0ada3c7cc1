// A made-up terminal for the record of the terminal: a window of its own,
// askable or not, answering a round trip with fixed bytes and keeping what
// it was asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_device.h"

namespace tovi::testing {

class FakeTerminal final : public TerminalDevice {
 public:
  std::optional<WindowSize> size = WindowSize{80, 24, 0, 0};
  bool canAsk = true;
  std::string answer;
  std::optional<MultiplexerPane> multiplexerPane;
  // Every batch written, in order.
  std::vector<std::string> asked;

  std::optional<WindowSize> window() override { return size; }
  bool askable() override { return canAsk; }
  std::string roundTrip(std::string_view batch) override {
    asked.emplace_back(batch);
    return answer;
  }
  std::optional<MultiplexerPane> pane(const Environment&) override { return multiplexerPane; }
};

}  // namespace tovi::testing
