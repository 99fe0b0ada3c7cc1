// The texts that identify the program: the version banner, and the
// attribution block with the project's links that the donation screen
// prints when it has no picture to show.
#pragma once

#include <string>
#include <string_view>

namespace tovi {

inline constexpr const char* version = TOVI_VERSION_TEXT;

// "TOVI, <version> | <homepage>", an attribution line naming the year and
// the maker, and an empty line. Never a hyperlink, on a terminal or not.
std::string versionBanner(int year);

// This year, from the system clock in local time.
int currentYear();

// An OSC 8 hyperlink showing `text` when hyperlinks is set (standard output
// is a terminal); otherwise the bare url, and `text` is not shown at all.
std::string createLink(std::string_view url, std::string_view text, bool hyperlinks);

// The three link lines: homepage, videos and donations, the links aligned
// in one column after labels of ten characters.
std::string copyleftBody(bool hyperlinks);

// An empty line, the three link lines, and an attribution line naming the
// year and the maker that ends with a link to the maker's site.
std::string copyleft(int year, bool hyperlinks);

}  // namespace tovi
