/*
 * Turns words into flag values and positional arguments in one forward pass, which the first error
 * ends. A single cursor is shared by the main loop and the flag readers, since a flag may also
 * consume the word after it. selectCommand runs the same pass with an apply that stores nothing,
 * just to locate subcommand names; values are stored when a caller reads the remaining words again
 * with setFlag.
 */
#include "cli/parse.h"

#include "cli/quote.h"

namespace tovi::cli {

namespace {

class Reader {
 public:
  Reader(const Command& cmd, std::span<const std::string> words, const ApplyFlag& apply)
      : cmd_(cmd), words_(words), apply_(apply) {}

  ReadResult run() {
    while (next_ < words_.size() && result_.error.empty()) {
      std::size_t index = next_++;
      const std::string& word = words_[index];
      // Takes in the empty word and a lone "-", so word[1] exists in the branches below.
      if (word.size() < 2 || word[0] != '-') {
        positional(index);
      } else if (word == "--") {
        // These words leave firstPositional unset, so a name after "--" never selects a
        // subcommand.
        result_.endedOptions = true;
        while (next_ < words_.size()) result_.positionals.push_back(words_[next_++]);
      } else if (word[1] == '-') {
        readLong(word);
      } else {
        readShort(word);
      }
    }
    return std::move(result_);
  }

 private:
  void positional(std::size_t index) {
    if (!result_.firstPositional) result_.firstPositional = index;
    result_.positionals.push_back(words_[index]);
  }

  bool atEnd() const { return next_ == words_.size(); }

  void readLong(const std::string& word) {
    std::string_view name = std::string_view(word).substr(2);
    // run() has already handled "--" itself, so name holds at least one character here.
    if (name[0] == '-' || name[0] == '=') {
      result_.error = "bad flag syntax: " + word;
      return;
    }
    std::size_t eq = name.find('=');
    std::string_view key = name.substr(0, eq);
    Flag* flag = cmd_.findFlag(key);
    if (!flag) {
      result_.error = "unknown flag: --" + std::string(key);
      return;
    }
    std::string value;
    if (eq != std::string_view::npos) {
      value = name.substr(eq + 1);
    } else if (!flag->needsValue()) {
      value = flag->bareValue;
      // The cursor is already past this word, so atEnd() means that the flag was the last one.
      if (atEnd()) result_.endedBare = flag;
    } else if (!atEnd()) {
      value = words_[next_++];
    } else {
      result_.error = "flag needs an argument: " + word;
      result_.awaitingValue = flag;
      return;
    }
    apply(*flag, value);
  }

  // A group of short letters: each letter is a flag; a letter that takes a
  // value takes the rest of the group (or what follows "="), or else the
  // next word.
  void readShort(const std::string& word) {
    std::string_view letters = std::string_view(word).substr(1);
    while (!letters.empty() && result_.error.empty()) {
      char letter = letters[0];
      Flag* flag = cmd_.findShorthand(letter);
      if (!flag) {
        result_.error = "unknown shorthand flag: " + quoteRune(static_cast<unsigned char>(letter)) +
                        " in -" + std::string(letters);
        return;
      }
      std::string value;
      std::string_view rest = letters.substr(1);
      // At least one character must follow "=": "-n=5" gives "5", but "-n=" skips this branch, and
      // a value-taking n then receives "=" itself.
      if (letters.size() > 2 && letters[1] == '=') {
        value = letters.substr(2);
        rest = {};
      } else if (!flag->needsValue()) {
        value = flag->bareValue;
        if (rest.empty() && atEnd()) result_.endedBare = flag;
      } else if (!rest.empty()) {
        value = rest;
        rest = {};
      } else if (!atEnd()) {
        value = words_[next_++];
      } else {
        result_.error = "flag needs an argument: " + quoteRune(static_cast<unsigned char>(letter)) +
                        " in -" + std::string(letters);
        result_.awaitingValue = flag;
        return;
      }
      apply(*flag, value);
      // In "-vn5" with a bare v, the first round leaves "n5" and the second gives n the value "5".
      letters = rest;
    }
  }

  void apply(Flag& flag, const std::string& value) {
    // A refusal becomes result_.error, which also ends the loops in readShort and run.
    std::string refusal = apply_(flag, value);
    if (refusal.empty()) return;
    std::string shown = flag.shorthand ? std::string("-") + flag.shorthand + ", --" + flag.name : "--" + flag.name;
    result_.error = "invalid argument " + quote(value) + " for " + quote(shown) + " flag: " + refusal;
  }

  const Command& cmd_;
  std::span<const std::string> words_;
  const ApplyFlag& apply_;
  std::size_t next_ = 0;
  ReadResult result_;
};

}  // namespace

ReadResult readArgs(const Command& cmd, std::span<const std::string> words, const ApplyFlag& apply) {
  return Reader(cmd, words, apply).run();
}

std::string setFlag(Flag& flag, const std::string& value) {
  std::string refusal = flag.value->set(value);
  if (refusal.empty()) flag.changed = true;
  return refusal;
}

Selection selectCommand(Command& root, const std::vector<std::string>& words) {
  Selection selection{&root, words};
  // Accepts whatever value it is given, so a bad value cannot end the search for the command; it
  // is reported when the words are read for real.
  const ApplyFlag ignore = [](Flag&, const std::string&) { return std::string(); };
  while (!selection.command->rawArgs && !selection.command->commands().empty()) {
    ReadResult scan = readArgs(*selection.command, selection.args, ignore);
    // scan.error is not consulted: in "build --fast", a --fast unknown at this level stops the
    // scan, but "build" was recorded before it and is still followed.
    if (!scan.firstPositional) break;
    auto at = selection.args.begin() + static_cast<std::ptrdiff_t>(*scan.firstPositional);
    Command* sub = selection.command->findCommand(*at);
    if (!sub) break;
    // Removes just the name, so "-v build x" leaves "-v x" for the subcommand. The lookup above
    // has to come first, because erasing invalidates the iterator.
    selection.args.erase(at);
    selection.command = sub;
  }
  return selection;
}

}  // namespace tovi::cli
