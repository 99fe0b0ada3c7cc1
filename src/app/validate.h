// Option checks before anything is loaded, automatic mode choice, and the
// terminal capability tests shared with the output paths.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"
#include "environment/environment.h"

namespace tovi {

// Throws Fatal with the message of the first failing check; replaces mode
// "auto" by a concrete mode.
void validateFlags(Options& opts, const Environment& env);

std::string resolveMode(const std::string& mode, const Environment& env);
bool isValidRotate(int degrees);
bool sixelSupported(const Environment& env);
bool supportsTrueColor(const Environment& env);
bool supports256Color(const Environment& env);

}  // namespace tovi
