// The attribution block as a terminal and as a file or pipe receive it: one
// OSC 8 hyperlink per link on a terminal, bare addresses otherwise, the
// three links in one column after their labels.
#include <gtest/gtest.h>

#include <string>

#include "info/banner.h"

namespace tovi {
namespace {

TEST(Copyleft, PlainAddressesWithoutATerminal) {
  EXPECT_EQ(copyleft(2031, false),
            "\n"
            "Homepage:  https://tovi.example.org/project\n"
            "Youtube:   https://tovi.example.org/videos\n"
            "Donation:  https://tovi.example.org/donate\n"
            "Copyright (c) 2031 the tovi team (@tovi) - https://tovi.example.org\n");
}

TEST(Copyleft, HyperlinksOnATerminal) {
  EXPECT_EQ(copyleft(1999, true),
            "\n"
            "Homepage:  \x1b]8;;https://tovi.example.org/project\x1b\\https://tovi.example.org/project\x1b]8;;\x1b\\\n"
            "Youtube:   \x1b]8;;https://tovi.example.org/videos\x1b\\https://tovi.example.org/videos\x1b]8;;\x1b\\\n"
            "Donation:  \x1b]8;;https://tovi.example.org/donate\x1b\\https://tovi.example.org/donate\x1b]8;;\x1b\\\n"
            "Copyright (c) 1999 the tovi team (@tovi) - "
            "\x1b]8;;https://tovi.example.org\x1b\\TOVI.EXAMPLE.ORG\x1b]8;;\x1b\\\n");
}

TEST(CreateLink, TextIsShownOnlyAsAHyperlink) {
  EXPECT_EQ(createLink("https://a.example/x?y=1", "A", true), "\x1b]8;;https://a.example/x?y=1\x1b\\A\x1b]8;;\x1b\\");
  EXPECT_EQ(createLink("https://a.example/x?y=1", "A", false), "https://a.example/x?y=1");
}

TEST(VersionBanner, NamesTheYearGivenAndNeverLinks) {
  for (int year : {1970, 2024, 2107}) {
    const std::string banner = versionBanner(year);
    EXPECT_NE(banner.find("\nCopyright (c) " + std::to_string(year) + " the tovi team (@tovi)\n\n"),
              std::string::npos)
        << banner;
    EXPECT_EQ(banner.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace tovi
