/*
 * Copies the process's variables into a map, splitting each entry at its first equals sign.
 */
#include "environment/environment.h"

#include <cstring>

extern char** environ;

namespace tovi {

Environment Environment::fromProcess() {
  std::map<std::string, std::string, std::less<>> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (!eq) continue;
    // If a name occurs twice, the first entry stays.
    vars.emplace(std::string(*entry, static_cast<std::size_t>(eq - *entry)), std::string(eq + 1));
  }
  return Environment(std::move(vars));
}

}  // namespace tovi
