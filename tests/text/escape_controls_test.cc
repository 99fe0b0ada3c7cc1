#include "text/escape_controls.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(EscapeControls, KeepsPrintableTextAndEscapesEveryControl) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80.png", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80.png"},
      {"a\x1b]52;c;SGVsbG8=\x07z", "a\\x1b]52;c;SGVsbG8=\\x07z"},
      {"line\nbreak\ttab\r", "line\\x0abreak\\x09tab\\x0d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b" "2J", "csi\\u009b2J"},          // C1 CSI as UTF-8
      {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},          // U+00A0 is printable
      {"raw\x9b" "2J", "raw\\x9b2J"},                // lone 8-bit CSI byte
      {"cut\xe6\x97", "cut\\xe6\\x97"},              // sequence cut short
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
      // Bidirectional formatting characters, which reorder the rest of a line.
      {"photo\xe2\x80\xaegnp.exe", "photo\\u202egnp.exe"},  // U+202E
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      // Their neighbours stay: U+202F, U+2070, U+200D, U+2010, U+061B, U+061D.
      {"\xe2\x80\xaf\xe2\x81\xb0\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d",
       "\xe2\x80\xaf\xe2\x81\xb0\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeControls(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace tovi
