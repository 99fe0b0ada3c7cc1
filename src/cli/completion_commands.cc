// The "completion" command with one subcommand per shell, and the hidden
// commands through which the scripts ask for candidates.
#include <array>

#include "cli/completion.h"

namespace tovi::cli {

namespace {

// One row of the table from which addCompletionCommands makes the subcommands; name is both the
// word typed by the user and the one shown in the help.
struct ShellInfo {
  Shell shell;
  const char* name;
  const char* loading;  // how to load the script, for the help screen
};

// The texts still hold @PROGRAM@, which withProgram fills in when the commands are made. A new
// shell needs a row here, a value in Shell and a case in completionScript.
constexpr std::array<ShellInfo, 4> shells = {{
    {Shell::bash, "bash",
     "To load completions in the running shell:\n\n"
     "  source <(@PROGRAM@ completion bash)\n\n"
     "To load them in every new shell, save the script where bash-completion\n"
     "looks for it:\n\n"
     "  @PROGRAM@ completion bash > ~/.local/share/bash-completion/completions/@PROGRAM@\n\n"
     "or add the first line to ~/.bashrc."},
    {Shell::fish, "fish",
     "To load completions in the running shell:\n\n"
     "  @PROGRAM@ completion fish | source\n\n"
     "To load them in every new shell:\n\n"
     "  @PROGRAM@ completion fish > ~/.config/fish/completions/@PROGRAM@.fish"},
    {Shell::powershell, "powershell",
     "To load completions in the running session:\n\n"
     "  @PROGRAM@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load them in every session, add that line to your PowerShell profile."},
    {Shell::zsh, "zsh",
     "Shell completion must be switched on first (autoload -U compinit; compinit\n"
     "in ~/.zshrc).\n\n"
     "To load completions in the running shell:\n\n"
     "  source <(@PROGRAM@ completion zsh)\n\n"
     "To load them in every new shell, save the script as _@PROGRAM@ in a\n"
     "directory on $fpath:\n\n"
     "  @PROGRAM@ completion zsh > \"${fpath[1]}/_@PROGRAM@\""},
}};

std::string withProgram(std::string text, const std::string& program) {
  static constexpr std::string_view marker = "@PROGRAM@";
  // The search resumes behind the inserted name, so a name that itself contained the marker could
  // not make the loop run forever.
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + program.size())) {
    text.replace(at, marker.size(), program);
  }
  return text;
}

// Found by walking up when an action runs, so the actions need not hold a reference to the root.
Command& rootOf(Command& cmd) {
  Command* c = &cmd;
  while (c->parent()) c = c->parent();
  return *c;
}

// Makes a hidden command that answers one completion request. Its two uses differ only in whether
// descriptions are printed.
std::unique_ptr<Command> requestCommand(const char* name, bool descriptions) {
  auto cmd = std::make_unique<Command>(name);
  cmd->hidden = true;
  // The words to complete belong to another command line. Without this, an option among them such
  // as "--mode" would be parsed as an option of this command.
  cmd->rawArgs = true;
  cmd->action = [descriptions](Command& self, std::vector<std::string>& args, std::ostream& out) {
    std::string partial;
    // The last argument is the partial word and the others stand before it: "--mode gr" leaves
    // args with "--mode" and partial "gr". The scripts send an empty last argument when the cursor
    // follows a space; with no arguments at all, partial stays empty too.
    if (!args.empty()) {
      partial = std::move(args.back());
      args.pop_back();
    }
    out << formatCompletions(complete(rootOf(self), args, partial), descriptions);
  };
  return cmd;
}

}  // namespace

void addCompletionCommands(Command& root) {
  const std::string& program = root.name;
  auto completion = std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
  completion->longText = withProgram(
      "Generate the autocompletion script for @PROGRAM@ for the specified shell.\n"
      "The script completes options, their values, subcommands and file names.\n"
      "The help of each shell's command tells how to load it.",
      program);
  // No action is set, so this command only groups the shells and shows its help.
  completion->acceptsArgs = false;

  for (const ShellInfo& info : shells) {
    auto cmd = std::make_unique<Command>(info.name, std::string("Generate the autocompletion script for ") + info.name);
    cmd->longText = withProgram(std::string("Generate the autocompletion script for @PROGRAM@ for ") + info.name +
                                    ".\n\n" + info.loading,
                                program);
    cmd->acceptsArgs = false;
    cmd->addFlag("no-descriptions", '\0', "disable completion descriptions",
                 std::make_unique<BoolValue>("no-descriptions"));
    // Copied so that the action can capture it by value, as it runs long after this loop has
    // ended.
    Shell shell = info.shell;
    cmd->action = [shell](Command& self, std::vector<std::string>&, std::ostream& out) {
      // The flag is declared on this same command, so findFlag does not return null here. Given
      // bare, the flag takes "true", the bare value that declare sets for bool flags.
      bool descriptions = self.findFlag("no-descriptions")->value->string() != "true";
      out << completionScript(shell, rootOf(self).name, descriptions);
    };
    completion->addCommand(std::move(cmd));
  }
  root.addCommand(std::move(completion));
  // Both are added under the names that fill writes into the scripts, through the same constants;
  // the scripts depend on that match.
  root.addCommand(requestCommand(completeCommandName, true));
  root.addCommand(requestCommand(completePlainCommandName, false));
}

}  // namespace tovi::cli
