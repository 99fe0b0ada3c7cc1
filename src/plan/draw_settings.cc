/*
 * Translates modes to names and back through one table, so the two directions cannot disagree, and
 * reduces a mode to a style for text cells.
 */
#include "plan/draw_settings.h"

#include <array>
#include <utility>

namespace tovi {

namespace {

constexpr std::array<std::pair<Mode, std::string_view>, 6> modeNames = {{
    {Mode::rgb, "rgb"},
    {Mode::grayscale, "grayscale"},
    {Mode::palette256, "256"},
    {Mode::ascii, "ascii"},
    {Mode::tgp, "tgp"},
    {Mode::sixel, "sixel"},
}};

}  // namespace

std::string_view modeName(Mode mode) {
  for (const auto& [m, name] : modeNames) {
    if (m == mode) return name;
  }
  // Reached only by a value outside the enum, as the table lists every mode.
  return "rgb";
}

std::optional<Mode> modeNamed(std::string_view name) {
  for (const auto& [m, known] : modeNames) {
    if (known == name) return m;
  }
  return std::nullopt;
}

TextMode textModeOf(Mode mode) {
  switch (mode) {
    case Mode::grayscale:
      return TextMode::grayscale;
    case Mode::palette256:
      return TextMode::palette256;
    case Mode::ascii:
      return TextMode::ascii;
    // The pixel modes land here too, so textRenderer() gives them colour cells.
    default:
      return TextMode::rgb;
  }
}

}  // namespace tovi
