// tovi's command line: the root command with its options, the version
// command and the shell-completion commands, bound to one Options record.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "cli/command.h"

namespace tovi {

struct RunHooks {
  // Before the action of whichever command runs (root, version, completion
  // commands); never on a parse error or when help is shown.
  std::function<void(const cli::Command& cmd)> preRun;
  // The root command's action with its positional arguments.
  std::function<void(cli::Command& root, std::vector<std::string>& args)> runRoot;
  // `tovi version`.
  std::function<void()> runVersion;
};

// Declares the commands bound to opts, parses args (without the program
// name) and runs the selected command. A refused command line writes
// "Error: <reason>\n" to err and returns 1; --help writes the selected
// command's help screen to out and returns 0 without running anything;
// otherwise the pre-run hook and the action run and 0 is returned.
// Exceptions from hooks and actions pass through.
int executeCommandLine(const std::vector<std::string>& args, Options& opts, const RunHooks& hooks,
                       std::ostream& out, std::ostream& err);

// The parser's message as the user sees it after "Error: ": the option that
// misses its value, or else the message less everything up to and including
// its first "flag: ".
std::string userErrorText(const std::string& parserMessage);

}  // namespace tovi
