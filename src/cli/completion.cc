/*
 * Works out what can replace the word under the cursor. complete picks the command from the words
 * before it, reads the remaining words as that command's arguments, and uses the state the reading
 * ended in to choose between flag values, flag names, subcommands and file names. The order of
 * those tests decides how an ambiguous word is taken. formatCompletions then turns the result into
 * the text that the shell scripts read back.
 */
#include "cli/completion.h"

#include <algorithm>

#include "cli/parse.h"

namespace tovi::cli {

namespace {

// substr stops at the end of text, so a text shorter than the prefix compares unequal; an empty
// prefix matches everything.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Descriptions travel on one line after a tab.
std::string oneLine(std::string_view text) {
  std::string line(text.substr(0, text.find('\n')));
  // The scripts split each line at its first tab, so a tab inside the text would be taken for that
  // separator.
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

// Only the part after prefix is matched, and prefix is then put back: with partial "gr" and prefix
// "--mode=", a candidate "grayscale" becomes "--mode=grayscale".
void addMatching(Completions& into, const std::vector<Candidate>& from, std::string_view partial,
                 const std::string& prefix = {}) {
  for (const Candidate& c : from) {
    if (startsWith(c.value, partial)) into.candidates.push_back({prefix + c.value, c.description});
  }
}

// "--name=par" or "-x=par": values of that flag, keeping what stands before
// them.
Completions completeAttachedValue(const Command& cmd, const std::string& partial) {
  // The caller has made sure there is a '='. For "--mode=gr" eq is 6, so the name is the 4
  // characters from position 2. A short flag needs eq to be 2, so "-ab=x" finds no flag and gets
  // no candidates.
  std::size_t eq = partial.find('=');
  const Flag* flag = nullptr;
  if (startsWith(partial, "--")) {
    flag = cmd.findFlag(std::string_view(partial).substr(2, eq - 2));
  } else if (eq == 2) {
    flag = cmd.findShorthand(partial[1]);
  }
  Completions result;
  if (!flag || flag->hidden) return result;
  addMatching(result, flag->valueCandidates, std::string_view(partial).substr(eq + 1), partial.substr(0, eq + 1));
  result.files = flag->valueIsFile;
  return result;
}

Completions completeFlagNames(const Command& cmd, const std::vector<const Flag*>& given, const std::string& partial) {
  Completions result;
  for (const Flag* flag : cmd.allFlags()) {
    // Flags already on the line are not offered again; they are compared by address, so both
    // spellings of a flag drop out together.
    if (flag->hidden || std::find(given.begin(), given.end(), flag) != given.end()) continue;
    std::string longName = "--" + flag->name;
    // A partial of "-" matches the long and the short form, while "--m" can match only long ones.
    if (startsWith(longName, partial)) result.candidates.push_back({longName, flag->usage});
    if (flag->shorthand) {
      std::string shortName = std::string("-") + flag->shorthand;
      if (startsWith(shortName, partial)) result.candidates.push_back({shortName, flag->usage});
    }
  }
  return result;
}

}  // namespace

Completions complete(Command& root, const std::vector<std::string>& words, const std::string& partial) {
  Selection selection = selectCommand(root, words);
  const Command& cmd = *selection.command;
  if (cmd.rawArgs) return {};

  std::vector<const Flag*> given;
  // The callback only notes which flags were given; it ignores their values.
  ReadResult read = readArgs(cmd, selection.args, [&](Flag& flag, const std::string&) {
    given.push_back(&flag);
    return std::string();
  });
  // Tested before the leading '-' below, so a word after a flag that still waits for its value is
  // completed as that value even if it starts with a minus sign.
  if (read.awaitingValue) {
    Completions result;
    addMatching(result, read.awaitingValue->valueCandidates, partial);
    result.files = read.awaitingValue->valueIsFile;
    return result;
  }
  // Past a word the command refuses nothing sensible can follow; leave the
  // shell to its file names where those are expected.
  if (!read.error.empty()) return {{}, cmd.fileArgs};

  // Once options have ended, a word such as "-x" is no longer completed as a flag, and subcommands
  // are not offered either.
  bool optionsOpen = !read.endedOptions;
  if (optionsOpen && startsWith(partial, "-")) {
    if (partial.find('=') != std::string::npos) return completeAttachedValue(cmd, partial);
    return completeFlagNames(cmd, given, partial);
  }

  Completions result;
  // "--fit W": a flag with an optional value, standing bare before this
  // word, may still have its value here.
  if (read.endedBare) addMatching(result, read.endedBare->valueCandidates, partial);
  if (optionsOpen && read.positionals.empty()) {
    std::vector<const Command*> subs;
    for (const auto& sub : cmd.commands()) {
      if (!sub->hidden && startsWith(sub->name, partial)) subs.push_back(sub.get());
    }
    // The commands are stored in the order they were added, so they are sorted here to list them
    // by name.
    std::sort(subs.begin(), subs.end(), [](const Command* a, const Command* b) { return a->name < b->name; });
    for (const Command* sub : subs) result.candidates.push_back({sub->name, sub->shortText});
  }
  result.files = cmd.fileArgs;
  return result;
}

std::string formatCompletions(const Completions& completions, bool descriptions) {
  std::string text;
  for (const Candidate& c : completions.candidates) {
    text += oneLine(c.value);
    if (descriptions && !c.description.empty()) {
      text += '\t';
      text += oneLine(c.description);
    }
    text += '\n';
  }
  // This line is written even without candidates, giving ":0" or ":1" alone. The scripts check the
  // last line for this number and offer nothing if it is not there.
  text += ':';
  text += std::to_string(completions.files ? directiveFiles : 0);
  text += '\n';
  return text;
}

}  // namespace tovi::cli
