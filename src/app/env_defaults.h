// TOVI_* environment variables as defaults for options the command line did
// not give, and for the values that have no option at all.
#pragma once

#include <functional>
#include <string_view>

#include "app/options.h"
#include "environment/environment.h"

namespace tovi {

// given(name) says whether the running command received option --name on
// its command line. Values that do not parse are dropped silently; values
// out of range are stored and refused later by validation.
void applyEnvDefaults(const std::function<bool(std::string_view)>& given, const Environment& env,
                      Options& opts, ProcessValues& values);

}  // namespace tovi
