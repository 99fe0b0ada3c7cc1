#include "terminal/terminal_record.h"

namespace tovi {

TerminalRecord::TerminalRecord(const Environment& env, TerminalDevice& device)
    : env_(env), device_(device), profile_(TerminalProfile::fromEnvironment(env)) {
  profile_.window = device_.window();
  // A dumb terminal (an editor's shell buffer) shows escapes as text and
  // answers none.
  profile_.askable = env.get("TERM") != "dumb" && device_.askable();
}

const std::optional<MultiplexerPane>& TerminalRecord::pane() {
  if (!paneAsked_) {
    paneAsked_ = true;
    if (profile_.multiplexer != Multiplexer::none) {
      profile_.pane = device_.pane(env_);
    }
  }
  return profile_.pane;
}

const TerminalAnswers* TerminalRecord::ask(const Questions& wanted, const RoundTrip& through) {
  if (asked_) return profile_.answers ? &*profile_.answers : nullptr;
  asked_ = true;
  if (!profile_.askable) return nullptr;
  Questions questions = wanted;
  if (profile_.printsUnknownStrings) questions = Questions{};
  std::string batch = questionBatch(questions);
  if (profile_.multiplexer != Multiplexer::none) {
    // tmux and screen answer DA1 themselves, for a terminal of their own
    // (tmux "?1;2c"); the outer terminal's answers come back through a
    // passthrough, DA1 last as ever. tmux with allow-passthrough off
    // would drop the questions: not asked.
    const std::optional<MultiplexerPane>& inside = pane();
    if (!inside || !inside->passthrough) return nullptr;
    batch = passThrough(batch, *inside);
  }
  const std::string got = through ? through(batch) : device_.roundTrip(batch);
  TerminalAnswers answers = parseAnswers(got);
  // Nothing at all came back: as good as never asked.
  if (got.empty()) return nullptr;
  profile_.answers = std::move(answers);
  return &*profile_.answers;
}

}  // namespace tovi
