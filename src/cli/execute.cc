/*
 * Narrows the words to one command, reads what is left with that command's flags, then refuses the
 * line, prints help or runs the action. The help test precedes the check on positional arguments,
 * so a stray word beside a set help flag still brings up the help screen.
 */
#include "cli/execute.h"

#include "cli/parse.h"
#include "cli/quote.h"

namespace tovi::cli {

namespace {

std::string unknownCommand(const std::string& word, const Command& cmd) {
  return "unknown command " + quote(word) + " for " + quote(cmd.path());
}

bool helpRequested(const Command& cmd) {
  const Flag* help = cmd.findFlag("help");
  return help && help->isBool() && help->value->string() == "true";
}

void runWithHook(Command& cmd, std::vector<std::string>& args, std::ostream& out) {
  // The nearest hook hides those further up, and it receives the selected command, not its owner.
  for (Command* c = &cmd; c; c = c->parent()) {
    if (c->persistentPreRun) {
      c->persistentPreRun(cmd);
      break;
    }
  }
  cmd.action(cmd, args, out);
}

}  // namespace

std::optional<std::string> execute(Command& root, const std::vector<std::string>& words, std::ostream& out) {
  Selection selection = selectCommand(root, words);
  Command& cmd = *selection.command;
  if (cmd.rawArgs) {
    if (cmd.action) runWithHook(cmd, selection.args, out);
    return std::nullopt;
  }
  ReadResult read = readArgs(cmd, selection.args, setFlag);
  if (!read.error.empty()) return read.error;
  if (helpRequested(cmd)) {
    cmd.printHelp(out);
    return std::nullopt;
  }
  // A command with subcommands but no action refuses stray words even when acceptsArgs is set.
  if (!read.positionals.empty() && (!cmd.acceptsArgs || (!cmd.action && !cmd.commands().empty()))) {
    return unknownCommand(read.positionals.front(), cmd);
  }
  if (!cmd.action) {
    cmd.printHelp(out);
    return std::nullopt;
  }
  runWithHook(cmd, read.positionals, out);
  return std::nullopt;
}

}  // namespace tovi::cli
