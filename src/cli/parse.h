// Reading a command line: which command it selects, and the options and
// positional arguments it gives that command.
//
// Syntax: --name value, --name=value, -x value, -xvalue, -x=value; short
// flags grouped (-id); options and arguments in any order; "--" ends the
// options; a lone "-" is an argument. A flag with a bare value (bool flags,
// optional-value flags) never consumes the next word. A value-taking flag
// consumes the next word even when it begins with a minus sign.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tovi::cli {

struct ReadResult {
  std::vector<std::string> positionals;
  // Index in the words of the first positional argument before "--".
  std::optional<std::size_t> firstPositional;
  std::string error;  // empty when every word was read
  // The words ended where this flag still needed its value.
  const Flag* awaitingValue = nullptr;
  // The last word was this flag standing bare (its bare value was taken).
  const Flag* endedBare = nullptr;
  bool endedOptions = false;  // "--" was among the words
};

// Stores value into flag, or returns why not (see Value::set).
using ApplyFlag = std::function<std::string(Flag& flag, const std::string& value)>;

// Reads words with the flags of cmd, handing each flag and its value to
// apply. Stops at the first error.
ReadResult readArgs(const Command& cmd, std::span<const std::string> words, const ApplyFlag& apply);

// Sets the flag's value and marks it changed.
std::string setFlag(Flag& flag, const std::string& value);

struct Selection {
  Command* command;
  std::vector<std::string> args;  // the words, less the command names
};

// Follows subcommand names down from root: at each level the first
// positional argument (read with that level's flags) names a subcommand, or
// the search ends there. Options between the names go to the chosen command.
Selection selectCommand(Command& root, const std::vector<std::string>& words);

}  // namespace tovi::cli
