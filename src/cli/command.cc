/*
 * Builds the command tree and answers lookups in it. A parent owns its children and flags, and
 * addCommand gives each child a pointer back up, which path and the flag lookups follow towards
 * the root. A lookup takes the nearest match and accepts an ancestor's flag only if it is
 * persistent. The flag lists are built anew on each call, and inheritedFlags asks findFlag about
 * each candidate, so lists and lookups agree on shadowing.
 */
#include "cli/command.h"

#include <algorithm>

namespace tovi::cli {

namespace {

void sortByName(std::vector<Flag*>& flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

}  // namespace

Command::Command(std::string name, std::string shortText)
    : name(std::move(name)), shortText(std::move(shortText)) {}

Command& Command::addCommand(std::unique_ptr<Command> child) {
  // The child keeps this command's address, so the parent has to stay where it is in memory. The
  // returned reference outlasts later additions, since the vector holds pointers and not the
  // commands themselves.
  child->parent_ = this;
  commands_.push_back(std::move(child));
  return *commands_.back();
}

Flag& Command::addFlag(std::string name, char shorthand, std::string usage, std::unique_ptr<Value> value) {
  return declare(std::move(name), shorthand, std::move(usage), std::move(value), false);
}

Flag& Command::addPersistentFlag(std::string name, char shorthand, std::string usage,
                                 std::unique_ptr<Value> value) {
  return declare(std::move(name), shorthand, std::move(usage), std::move(value), true);
}

// value must not be null: its text is read here as the default, and isBool asks it for its type.
Flag& Command::declare(std::string name, char shorthand, std::string usage, std::unique_ptr<Value> value,
                       bool persistent) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = shorthand;
  flag->usage = std::move(usage);
  // Has to come before value is moved into the flag on the next line.
  flag->defaultText = value->string();
  flag->value = std::move(value);
  if (flag->isBool()) flag->bareValue = "true";
  flag->persistent = persistent;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

// Recurses up to the root, so "bash" under "completion" under "tovi" gives "tovi completion bash".
std::string Command::path() const {
  return parent_ ? parent_->path() + " " + name : name;
}

Command* Command::findCommand(std::string_view wanted) const {
  for (const auto& c : commands_) {
    if (c->name == wanted) return c.get();
  }
  return nullptr;
}

std::vector<Flag*> Command::localFlags() const {
  std::vector<Flag*> flags;
  for (const auto& f : flags_) flags.push_back(f.get());
  sortByName(flags);
  return flags;
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::vector<Flag*> flags;
  for (const Command* up = parent_; up; up = up->parent_) {
    for (const auto& f : up->flags_) {
      // Only the flag this command resolves the name to: a nearer
      // declaration shadows a farther one.
      if (f->persistent && findFlag(f->name) == f.get()) flags.push_back(f.get());
    }
  }
  sortByName(flags);
  return flags;
}

// No name comes twice through inheritance, because inheritedFlags has already dropped what a
// nearer flag shadows.
std::vector<Flag*> Command::allFlags() const {
  std::vector<Flag*> flags = localFlags();
  std::vector<Flag*> inherited = inheritedFlags();
  flags.insert(flags.end(), inherited.begin(), inherited.end());
  sortByName(flags);
  return flags;
}

Flag* Command::findFlag(std::string_view wanted) const {
  for (const Command* c = this; c; c = c->parent_) {
    for (const auto& f : c->flags_) {
      // A flag that is not persistent counts only on the command where the search began; on an
      // ancestor it is passed over and the walk goes on.
      if (f->name == wanted && (c == this || f->persistent)) return f.get();
    }
  }
  return nullptr;
}

Flag* Command::findShorthand(char letter) const {
  // Flags without a short letter store '\0', so without this test such a search would match the
  // first of them.
  if (letter == '\0') return nullptr;
  for (const Command* c = this; c; c = c->parent_) {
    for (const auto& f : c->flags_) {
      if (f->shorthand == letter && (c == this || f->persistent)) return f.get();
    }
  }
  return nullptr;
}

bool Command::changed(std::string_view wanted) const {
  const Flag* flag = findFlag(wanted);
  return flag && flag->changed;
}

}  // namespace tovi::cli
