#include "info/banner.h"

#include <ctime>

#include "info/settings.h"
#include "terminal/escapes.h"
#include "text/decimal.h"

namespace tovi {

namespace {

// OSC 8: the address in the opening sequence, the visible text, then the
// closing sequence with an empty address; each ended by ESC backslash.
constexpr std::string_view linkOpen = escapes::hyperlinkOpen;
constexpr std::string_view linkEnd = escapes::stringTerminator;

void appendAttribution(std::string& out, int year) {
  out += "Copyright (c) ";
  appendInt(out, year);
  out += ' ';
  out += makerName;
}

// Labels are ten characters wide, so the links start in one column.
void appendLinkLine(std::string& out, std::string_view label, const char* url, bool hyperlinks) {
  out += label;
  out += ' ';
  out += createLink(url, url, hyperlinks);
  out += '\n';
}

}  // namespace

std::string versionBanner(int year) {
  std::string out = "TOVI, ";
  out += version;
  out += " | ";
  out += homepageURL;
  out += '\n';
  appendAttribution(out, year);
  out += "\n\n";
  return out;
}

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

std::string createLink(std::string_view url, std::string_view text, bool hyperlinks) {
  if (!hyperlinks) return std::string(url);
  std::string out;
  out.reserve(2 * linkOpen.size() + 2 * linkEnd.size() + url.size() + text.size());
  out += linkOpen;
  out += url;
  out += linkEnd;
  out += text;
  out += linkOpen;
  out += linkEnd;
  return out;
}

std::string copyleftBody(bool hyperlinks) {
  std::string out;
  appendLinkLine(out, "Homepage: ", homepageURL, hyperlinks);
  appendLinkLine(out, "Youtube:  ", videoURL, hyperlinks);
  appendLinkLine(out, "Donation: ", donationURL, hyperlinks);
  return out;
}

std::string copyleft(int year, bool hyperlinks) {
  std::string out = "\n";
  out += copyleftBody(hyperlinks);
  appendAttribution(out, year);
  out += " - ";
  out += createLink(siteURL, siteLabel, hyperlinks);
  out += '\n';
  return out;
}

}  // namespace tovi
