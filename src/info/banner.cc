#include "info/banner.h"

#include <ctime>

#include "app/options.h"
#include "info/settings.h"

namespace tovi {

std::string versionBanner(int year) {
  std::string out = "TOVI, ";
  out += version;
  out += " | ";
  out += homepageURL;
  out += "\nCopyright (c) ";
  out += std::to_string(year);
  out += ' ';
  out += makerName;
  out += "\n\n";
  return out;
}

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace tovi
