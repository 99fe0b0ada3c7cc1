// Running a command line against a command tree.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tovi::cli {

// Selects the command, reads its options and arguments, then either prints
// its help screen to out (when its "help" flag is set, or when it has no
// action) or runs the nearest persistent pre-run hook and its action.
// Returns the parser's error message when the command line is refused;
// nothing has run then and nothing was printed.
std::optional<std::string> execute(Command& root, const std::vector<std::string>& words, std::ostream& out);

}  // namespace tovi::cli
