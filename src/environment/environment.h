// A snapshot of environment variables. Code that decides modes and defaults
// takes one of these instead of calling getenv, so tests can hand it any
// environment without touching the process's own.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tovi {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> vars)
      : vars_(std::move(vars)) {}

  // The process environment at the time of the call.
  static Environment fromProcess();

  // Empty when unset; use isSet() where unset and empty differ.
  std::string get(std::string_view name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
  }
  bool isSet(std::string_view name) const { return vars_.find(name) != vars_.end(); }
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace tovi
