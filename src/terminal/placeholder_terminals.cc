/*
 * Judges from a terminal's version text whether it can draw pictures through placeholder cells.
 * For a tmux pane, the client type tmux reports settles the matter whenever it is not empty, even
 * if the result is false; the version the terminal answered itself is read only when that type is
 * empty.
 */
#include "terminal/placeholder_terminals.h"

#include <charconv>

#include "ascii/ascii_case.h"

namespace tovi {

namespace {

// The number at the front of `text`, and the text after it.
std::optional<int> leadingNumber(std::string_view& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int ends here as well, with `text` left unmoved.
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}


}  // namespace

bool drawsUnicodePlaceholders(std::string_view version) {
  if (startsWithIgnoringAsciiCase(version, "ghostty")) return true;
  constexpr std::string_view kitty = "kitty(";
  if (!startsWithIgnoringAsciiCase(version, kitty)) return false;
  std::string_view rest = version.substr(kitty.size());
  const std::optional<int> major = leadingNumber(rest);
  if (!major || !rest.starts_with('.')) return false;
  rest.remove_prefix(1);
  const std::optional<int> minor = leadingNumber(rest);
  if (!minor) return false;
  // Compared as numbers: "kitty(0.26.5)" gives 0 and 26 and fails, while from major 1 on any minor
  // passes.
  return *major > 0 || *minor >= 28;
}

bool outerDrawsUnicodePlaceholders(const MultiplexerPane& pane,
                                   const std::optional<TerminalAnswers>& answers) {
  if (pane.multiplexer != Multiplexer::tmux || !pane.passthrough) return false;
  if (!pane.outerTerminalType.empty()) return drawsUnicodePlaceholders(pane.outerTerminalType);
  return answers && drawsUnicodePlaceholders(answers->version);
}

}  // namespace tovi
