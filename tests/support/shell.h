// Running outside tools from tests: whether one is installed, and what a
// shell command writes to standard output.
#pragma once

#include <string>

namespace tovi::testing {

// True when name is an executable file in one of PATH's directories.
bool haveProgram(const std::string& name);

// Runs command through /bin/sh; its standard output (empty when it could
// not be started). status, when given, receives pclose's status.
std::string captureCommand(const std::string& command, int* status = nullptr);

}  // namespace tovi::testing
