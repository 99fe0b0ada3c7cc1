// A tree of commands, each with its own options (flags). A flag declared as
// persistent is inherited by every command below the one that declares it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/value.h"

namespace tovi::cli {

// One word the shell may offer, with a short explanation.
struct Candidate {
  std::string value;
  std::string description;
};

struct Flag {
  std::string name;         // long name, without the two minus signs
  char shorthand = '\0';    // short letter, or '\0' for none
  std::string usage;        // help text
  std::unique_ptr<Value> value;
  std::string defaultText;  // value->string() when the flag was declared
  // The value taken when the flag stands without one ("true" for bool
  // flags). A flag with a bare value never consumes the next word.
  std::string bareValue;
  bool persistent = false;
  bool hidden = false;
  bool changed = false;  // set on the command line

  // Shell completion of the flag's value.
  std::vector<Candidate> valueCandidates;
  bool valueIsFile = false;

  bool needsValue() const { return bareValue.empty(); }
  bool isBool() const { return value->type() == "bool"; }
};

class Command {
 public:
  using Action = std::function<void(Command& cmd, std::vector<std::string>& args, std::ostream& out)>;
  using Hook = std::function<void(Command& cmd)>;

  explicit Command(std::string name, std::string shortText = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string name;
  std::string shortText;  // one line, for the parent's list of commands
  std::string longText;   // opens the help screen instead of shortText when set
  bool hidden = false;    // left out of help screens and completion
  // The command takes every word as an argument: no options, no help.
  bool rawArgs = false;
  // Positional arguments are accepted; when false, any is an error.
  bool acceptsArgs = true;
  // Positional arguments name files (shell completion offers file names).
  bool fileArgs = false;
  // Without an action the command only groups others: it shows its help.
  Action action;
  // Runs before the action of this command or any command below it; the
  // nearest one up the tree wins.
  Hook persistentPreRun;

  Command& addCommand(std::unique_ptr<Command> child);
  Flag& addFlag(std::string name, char shorthand, std::string usage, std::unique_ptr<Value> value);
  Flag& addPersistentFlag(std::string name, char shorthand, std::string usage,
                          std::unique_ptr<Value> value);

  Command* parent() const { return parent_; }
  // The names from the root down to this command, separated by spaces.
  std::string path() const;
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  // A direct subcommand by name, hidden ones included.
  Command* findCommand(std::string_view name) const;

  // Flags this command declares, sorted by name.
  std::vector<Flag*> localFlags() const;
  // Persistent flags of the commands above that this command does not
  // shadow with its own, sorted by name.
  std::vector<Flag*> inheritedFlags() const;
  // Every flag the command understands, sorted by name.
  std::vector<Flag*> allFlags() const;
  Flag* findFlag(std::string_view name) const;
  Flag* findShorthand(char letter) const;

  // Whether option --name was given on this command's command line; an
  // inherited option counts for the command that received it. An option
  // the command does not have was not given.
  bool changed(std::string_view name) const;

  // The help screen: description, usage, subcommands, flags.
  void printHelp(std::ostream& out) const;

 private:
  Flag& declare(std::string name, char shorthand, std::string usage, std::unique_ptr<Value> value,
                bool persistent);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<std::unique_ptr<Flag>> flags_;  // declaration order
};

}  // namespace tovi::cli
