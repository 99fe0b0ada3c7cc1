// Option checks before anything is loaded, and the automatic mode choice
// from what the terminal profile says.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"
#include "environment/environment.h"
#include "terminal/profile.h"

namespace tovi {

// Throws Fatal with the message of the first failing check; replaces mode
// "auto" by a concrete mode.
void validateFlags(Options& opts, const Environment& env);

std::string resolveMode(const std::string& mode, const Environment& env);
bool isValidRotate(int degrees);

}  // namespace tovi
