/*
 * Checks how the bytes of one terminal read are turned into a single KeyAction. Each KeyCase pairs
 * the bytes with the action expected, the parameterized test hands them to decodeKeys, and
 * keyNames turns the same bytes into the readable name the case is reported under. The cases fix a
 * precedence: a quit key counts wherever it stands in the read, while any other action comes from
 * the first key alone.
 */
#include "interactive/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace tovi {
namespace {

struct KeyCase {
  // Held as std::string so that the length travels with the bytes: one case is a single NUL byte
  // and another is no bytes at all, and the two must stay distinct.
  std::string bytes;
  KeyAction action;
};

class DecodeKeys : public ::testing::TestWithParam<KeyCase> {};

// The keys a case types, in words: "\x1b[Cq" is ArrowRightThenQ, "Q"
// ShiftQ.
std::string keyNames(std::string_view bytes) {
  // Order matters, because the first entry that is a prefix of the remaining bytes wins. The lone
  // "\x1b" has to come after the longer sequences, or every arrow would be named Escape followed
  // by its letters. The NUL entry gives its length explicitly; built from the literal alone it
  // would be an empty view, which is a prefix of everything and would take zero bytes, so the loop
  // would never end.
  static const struct {
    std::string_view bytes, name;
  } sequences[] = {
      {"\x1b[A", "ArrowUp"},       {"\x1b[B", "ArrowDown"},     {"\x1b[C", "ArrowRight"},
      {"\x1b[D", "ArrowLeft"},     {"\x1bOA", "AppCursorUp"},   {"\x1bOB", "AppCursorDown"},
      {"\x1bOC", "AppCursorRight"}, {"\x1bOD", "AppCursorLeft"}, {"\x1b", "Escape"},
      {"\x03", "CtrlC"},          {"\x0e", "CtrlN"},           {"\x10", "CtrlP"},
      {"\r", "Return"},           {" ", "Space"},              {std::string_view("\0", 1), "Nul"},
      {"+", "Plus"},              {"=", "Equals"},             {"-", "Minus"},
      {"_", "Underscore"},        {"[", "Bracket"},
  };
  // GoogleTest does not accept an empty parameter name, so the empty read needs a word of its own.
  if (bytes.empty()) return "Nothing";
  std::string name;
  while (!bytes.empty()) {
    if (!name.empty()) name += "Then";
    // One byte is used up unless a longer sequence matches, so each pass shortens the view and the
    // loop ends.
    std::size_t taken = 1;
    const auto known = std::find_if(std::begin(sequences), std::end(sequences),
                                    [&](const auto& s) { return bytes.starts_with(s.bytes); });
    const char c = bytes[0];
    if (known != std::end(sequences)) {
      name += known->name;
      taken = known->bytes.size();
    } else if (c >= 'a' && c <= 'z') {
      // A small letter becomes a bare capital and a capital gets "Shift" in front, which keeps "q"
      // (Q) and "Q" (ShiftQ) apart; names within a suite must be unique.
      name += static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      name += std::string("Shift") + c;
    } else if (c >= '0' && c <= '9') {
      name += std::string("Digit") + c;
    } else {
      // The cast keeps bytes from 0x80 up from printing as negative numbers where char is signed;
      // a minus sign is not allowed in a test name.
      name += "Byte" + std::to_string(static_cast<unsigned char>(c));
    }
    bytes.remove_prefix(taken);
  }
  return name;
}

TEST_P(DecodeKeys, QuitsOnAQuitKeyAnywhereElseActsOnTheStart) {
  const KeyCase& c = GetParam();
  // The size is passed along with the pointer, since the bytes may contain a NUL and cannot be
  // measured by a terminator.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
  EXPECT_EQ(decodeKeys(bytes, c.bytes.size()), c.action);
}

// The lambda at the end names each case from its bytes, so "qn" is reported as QThenN and
// "\x1b[2q" as EscapeThenBracketThenDigit2ThenQ. A new row must not repeat the bytes of an
// existing one, as the names would clash.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeys,
    ::testing::Values(KeyCase{"\x1b", KeyAction::quit},  // Escape alone
                      KeyCase{"\x03", KeyAction::quit}, KeyCase{"q", KeyAction::quit},
                      KeyCase{"Q", KeyAction::quit}, KeyCase{"\x1b[C", KeyAction::next},
                      KeyCase{"\x1b[D", KeyAction::previous},
                      // An arrow followed by more bytes in the same read still counts.
                      KeyCase{"\x1b[Cn", KeyAction::next},
                      KeyCase{"\x1b[D\x1b[D", KeyAction::previous}, KeyCase{"n", KeyAction::next},
                      KeyCase{"N", KeyAction::next}, KeyCase{"\x0e", KeyAction::next},
                      KeyCase{"p", KeyAction::previous}, KeyCase{"P", KeyAction::previous},
                      KeyCase{"\x10", KeyAction::previous},
                      // Two keys in one read: only the first is looked at, unless
                      // one of them quits.
                      KeyCase{"np", KeyAction::next}, KeyCase{"qn", KeyAction::quit},
                      KeyCase{"nq", KeyAction::quit}, KeyCase{"nn\x03", KeyAction::quit},
                      KeyCase{"\x1b[CQ", KeyAction::quit}, KeyCase{"+q", KeyAction::quit},
                      // A q that belongs to an escape sequence or to Alt does not.
                      KeyCase{"n\x1bq", KeyAction::next}, KeyCase{"\x1b[2q", KeyAction::ignore},
                      KeyCase{"\x1bOqn", KeyAction::ignore},
                      // Zoom and pan.
                      KeyCase{"+", KeyAction::zoomIn}, KeyCase{"=", KeyAction::zoomIn},
                      KeyCase{"-", KeyAction::zoomOut}, KeyCase{"0", KeyAction::zoomReset},
                      KeyCase{"\x1b[A", KeyAction::panUp}, KeyCase{"\x1b[B", KeyAction::panDown},
                      KeyCase{"h", KeyAction::panLeft}, KeyCase{"j", KeyAction::panDown},
                      KeyCase{"k", KeyAction::panUp}, KeyCase{"l", KeyAction::panRight},
                      KeyCase{"+n", KeyAction::zoomIn}, KeyCase{"H", KeyAction::ignore},
                      KeyCase{"1", KeyAction::ignore}, KeyCase{"_", KeyAction::ignore},
                      // Escape sequences that are not arrows, and Alt+key: ignored, even
                      // when they end in a letter that would act alone.
                      KeyCase{"\x1bOA", KeyAction::ignore}, KeyCase{"\x1bOB", KeyAction::ignore},
                      KeyCase{"\x1b+", KeyAction::ignore}, KeyCase{"\x1bh", KeyAction::ignore},
                      KeyCase{"\x1bOC", KeyAction::ignore}, KeyCase{"\x1bOD", KeyAction::ignore},
                      KeyCase{"\x1bq", KeyAction::ignore}, KeyCase{"\x1bn", KeyAction::ignore},
                      KeyCase{"\x1b[", KeyAction::ignore}, KeyCase{"\x1b\x1b", KeyAction::ignore},
                      KeyCase{"x", KeyAction::ignore}, KeyCase{" ", KeyAction::ignore},
                      KeyCase{"\r", KeyAction::ignore},
                      KeyCase{std::string(1, '\0'), KeyAction::ignore},
                      KeyCase{"", KeyAction::ignore}),
    [](const auto& info) { return keyNames(info.param.bytes); });

}  // namespace
}  // namespace tovi
