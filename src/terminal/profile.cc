/*
 * Derives the terminal's traits from environment variables alone, without asking the terminal. The
 * free functions test one or two variables apiece, and fromEnvironment gathers their results into
 * one record, leaving the fields that need a measurement or an answer at their defaults.
 */
#include "terminal/profile.h"

#include "ascii/ascii_case.h"

namespace tovi {

bool sixelSupported(const Environment& env) {
  const std::string prog = env.get("TERM_PROGRAM");
  return prog != "Terminal" && prog != "iTerm.app" && prog != "Apple_Terminal";
}

bool supportsTrueColor(const Environment& env) {
  const std::string ct = env.get("COLORTERM");
  return ct.find("truecolor") != std::string::npos || ct.find("24bit") != std::string::npos;
}

bool showsTrueColourUnsaid(const Environment& env) {
  const std::string term = env.get("TERM");
  // The hyphen keeps out other names that merely begin with "st".
  return term == "st" || term.starts_with("st-");
}

bool printsUnknownStrings(const Environment& env) {
  const std::string term = env.get("TERM");
  return term == "linux" || term.starts_with("rxvt") || env.get("COLORTERM").starts_with("rxvt");
}

bool keepsSixelUnderPartialErase(const Environment& env) { return env.isSet("KONSOLE_VERSION"); }

bool supports256Color(const Environment& env) {
  return env.get("TERM").find("256") != std::string::npos;
}

TerminalProfile TerminalProfile::fromEnvironment(const Environment& env) {
  TerminalProfile p;
  p.program = env.get("TERM_PROGRAM");
  p.sixel = sixelSupported(env);
  p.trueColor = supportsTrueColor(env) || showsTrueColourUnsaid(env);
  p.palette256 = supports256Color(env);
  // Lowered in a copy, since p.program must keep its spelling for the itermImages test:
  // "ITERM.APP" sets namesTgpTerminal but not itermImages.
  const std::string program = asciiLower(p.program);
  p.namesTgpTerminal = program == "iterm.app" || program == "ghostty" || program == "wezterm" ||
                    asciiLower(env.get("TERM")) == "xterm-kitty" ||
                    !env.get("KITTY_WINDOW_ID").empty();
  // Byte comparison: only iTerm2 itself spells it this way.
  p.itermImages = p.program == "iTerm.app";
  p.multiplexer = multiplexerOf(env);
  // The tovi:: is needed: inside this member function the bare name would find the struct's own
  // member, not the free function.
  p.printsUnknownStrings = tovi::printsUnknownStrings(env);
  p.konsole = tovi::keepsSixelUnderPartialErase(env);
  return p;
}

}  // namespace tovi
