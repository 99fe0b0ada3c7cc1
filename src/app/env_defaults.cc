/*
 * Fills in options from environment variables, one table row at a time, where the command line has
 * not given them. The given callback must already know the parsed flags, so this runs after
 * parsing. A number or flag that does not parse leaves its target as it was, without a message.
 */
#include "app/env_defaults.h"

#include <optional>
#include <string>

#include "app/number_syntax.h"

namespace tovi {

namespace {

// Matches whole words only: "True" or "yes" gives nullopt, which setFlag can tell from an explicit
// false.
std::optional<bool> parseEnvFlag(std::string_view v) {
  if (v == "1" || v == "true" || v == "TRUE") return true;
  if (v == "0" || v == "false" || v == "FALSE") return false;
  return std::nullopt;
}

struct EnvMapping {
  std::string_view env;
  std::string_view option;  // empty: stands for no option
  // A plain function pointer suffices because the row lambdas capture nothing, which also lets the
  // table be constexpr.
  void (*set)(std::string_view value, Options& opts, ProcessValues& values);
};

// No range is checked here, unlike in setPositiveInt.
void setInt(std::string_view v, int& dest) {
  if (auto n = parseInt32(v)) dest = *n;
}
// The value and its mark change together or not at all: "0" leaves both alone.
void setPositiveInt(std::string_view v, int& dest, bool& set) {
  if (auto n = parseInt32(v); n && *n > 0) {
    dest = *n;
    set = true;
  }
}
void setFlag(std::string_view v, bool& dest) {
  if (auto b = parseEnvFlag(v)) dest = *b;
}

// Applied in this order; each row writes its own target.
constexpr EnvMapping envTable[] = {
    {"TOVI_WIDTH", "width", [](std::string_view v, Options& o, ProcessValues&) { setInt(v, o.width); }},
    {"TOVI_HEIGHT", "height", [](std::string_view v, Options& o, ProcessValues&) { setInt(v, o.height); }},
    {"TOVI_MODE", "mode", [](std::string_view v, Options& o, ProcessValues&) { o.mode = std::string(v); }},
    {"TOVI_INVERT", "invert", [](std::string_view v, Options& o, ProcessValues&) { setFlag(v, o.invert); }},
    {"TOVI_CHAR", "char", [](std::string_view v, Options& o, ProcessValues&) { o.character = std::string(v); }},
    {"TOVI_ROTATE", "rotate", [](std::string_view v, Options& o, ProcessValues&) { setInt(v, o.rotate); }},
    {"TOVI_ASCII_CHARS", "",
     [](std::string_view v, Options&, ProcessValues& p) { p.asciiChars = std::string(v); }},
    {"TOVI_CELL_WIDTH", "",
     [](std::string_view v, Options&, ProcessValues& p) {
       setPositiveInt(v, p.cellWidth, p.cellWidthFromEnvironment);
     }},
    {"TOVI_CELL_HEIGHT", "",
     [](std::string_view v, Options&, ProcessValues& p) {
       setPositiveInt(v, p.cellHeight, p.cellHeightFromEnvironment);
     }},
    {"TOVI_SCALE", "scale",
     [](std::string_view v, Options& o, ProcessValues&) {
       if (auto d = parseFloat64(v)) o.scale = *d;
     }},
    {"TOVI_DITHER", "dither", [](std::string_view v, Options& o, ProcessValues&) { setFlag(v, o.dither); }},
};

}  // namespace

void applyEnvDefaults(const std::function<bool(std::string_view)>& given, const Environment& env,
                      Options& opts, ProcessValues& values) {
  for (const EnvMapping& row : envTable) {
    std::string value = env.get(row.env);
    // Set but empty counts as unset, so TOVI_MODE= cannot clear the mode.
    if (value.empty()) continue;
    // With --width 80 and TOVI_WIDTH=100, given("width") is true and 80 stays. Rows without an
    // option skip the question, as no flag competes with them.
    if (!row.option.empty() && given(row.option)) continue;
    row.set(value, opts, values);
  }
}

}  // namespace tovi
