// The help screen of a command. Layout: the description, "Usage:", the
// visible subcommands, the command's own flags, the inherited flags and a
// closing hint, each block after one empty line.
#include <algorithm>

#include "cli/command.h"
#include "cli/quote.h"

namespace tovi::cli {

namespace {

// Subcommand names are padded to at least this width.
constexpr std::size_t minNameWidth = 11;

void trimTrailingSpace(std::string& text) {
  auto last = text.find_last_not_of(" \t\n\r\v\f");
  text.erase(last == std::string::npos ? 0 : last + 1);
}

std::string flagPrefix(const Flag& flag) {
  std::string prefix = flag.shorthand ? std::string("  -") + flag.shorthand + ", --" : "      --";
  prefix += flag.name;
  if (!flag.isBool()) {
    prefix += ' ';
    prefix += flag.value->type();
    if (!flag.needsValue()) prefix += "[=\"" + flag.bareValue + "\"]";
  }
  return prefix;
}

bool defaultShown(const Flag& flag) {
  const std::string& d = flag.defaultText;
  return !d.empty() && d != "0" && d != "false";
}

// One line per flag, the help texts in one column three characters beyond
// the longest prefix. Trailing white space is cut from the whole block only,
// so a flag without help text keeps its alignment spaces unless it is last.
std::string flagBlock(const std::vector<Flag*>& flags) {
  std::size_t width = 0;
  for (const Flag* f : flags) width = std::max(width, flagPrefix(*f).size());
  std::string block;
  for (const Flag* f : flags) {
    std::string prefix = flagPrefix(*f);
    block += prefix;
    block.append(width + 3 - prefix.size(), ' ');
    block += f->usage;
    if (defaultShown(*f)) {
      block += " (default ";
      block += f->value->type() == "string" ? quote(f->defaultText) : f->defaultText;
      block += ')';
    }
    block += '\n';
  }
  trimTrailingSpace(block);
  return block;
}

std::vector<Flag*> visible(std::vector<Flag*> flags) {
  std::erase_if(flags, [](const Flag* f) { return f->hidden; });
  return flags;
}

}  // namespace

void Command::printHelp(std::ostream& out) const {
  std::string text = longText.empty() ? shortText : longText;
  trimTrailingSpace(text);
  if (!text.empty()) out << text << "\n\n";

  std::vector<const Command*> subcommands;
  for (const auto& c : commands_) {
    if (!c->hidden) subcommands.push_back(c.get());
  }
  std::sort(subcommands.begin(), subcommands.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  std::vector<Flag*> local = visible(localFlags());
  std::vector<Flag*> inherited = visible(inheritedFlags());

  out << "Usage:";
  if (action) {
    out << "\n  " << path();
    if (!local.empty() || !inherited.empty()) out << " [flags]";
  }
  if (!subcommands.empty()) out << "\n  " << path() << " [command]";

  if (!subcommands.empty()) {
    std::size_t width = minNameWidth;
    for (const Command* c : subcommands) width = std::max(width, c->name.size());
    out << "\n\nAvailable Commands:";
    for (const Command* c : subcommands) {
      out << "\n  " << c->name << std::string(width - c->name.size(), ' ') << ' ' << c->shortText;
    }
  }
  if (!local.empty()) out << "\n\nFlags:\n" << flagBlock(local);
  if (!inherited.empty()) out << "\n\nGlobal Flags:\n" << flagBlock(inherited);
  if (!subcommands.empty()) {
    out << "\n\nUse \"" << path() << " [command] --help\" for more information about a command.";
  }
  out << '\n';
}

}  // namespace tovi::cli
