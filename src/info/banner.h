// The version banner: program name, version and project page, then an
// attribution line with the current year.
#pragma once

#include <string>

namespace tovi {

std::string versionBanner(int year);

// This year, from the system clock in local time.
int currentYear();

}  // namespace tovi
