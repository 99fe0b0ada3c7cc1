#include "interactive/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace tovi {
namespace {

struct KeyCase {
  std::string bytes;
  KeyAction action;
};

class DecodeKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DecodeKeys, QuitsOnAQuitKeyAnywhereElseActsOnTheStart) {
  const KeyCase& c = GetParam();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
  EXPECT_EQ(decodeKeys(bytes, c.bytes.size()), c.action);
}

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
                      KeyCase{"", KeyAction::ignore}));

}  // namespace
}  // namespace tovi
