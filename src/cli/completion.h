// Shell completion. The scripts that `<program> completion <shell>` prints
// ask the program itself what to offer, through a hidden command:
//
//   <program> __complete <words before the cursor...> <partial word>
//
// which prints one candidate per line ("value", or "value<TAB>description";
// the __complete_plain variant never adds descriptions), then a last line
// ":<directive>", a number whose lowest bit (1) means "file names may go
// here as well".
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace tovi::cli {

inline constexpr const char* completeCommandName = "__complete";
inline constexpr const char* completePlainCommandName = "__complete_plain";
inline constexpr int directiveFiles = 1;

struct Completions {
  std::vector<Candidate> candidates;
  bool files = false;  // the word may also be a file name
};

// What may stand in place of `partial`, the word under the cursor, after
// `words` (the words before it, without the program name).
Completions complete(Command& root, const std::vector<std::string>& words, const std::string& partial);

// The lines the hidden command prints.
std::string formatCompletions(const Completions& completions, bool descriptions);

enum class Shell { bash, zsh, fish, powershell };

// A script that registers completion of `program` in that shell.
std::string completionScript(Shell shell, const std::string& program, bool descriptions);

// Adds "completion" with one subcommand per shell, and the hidden commands
// the scripts call, under root.
void addCompletionCommands(Command& root);

}  // namespace tovi::cli
