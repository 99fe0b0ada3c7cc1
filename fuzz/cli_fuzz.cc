// The command line, parsed and validated as the program does before it
// loads anything: arbitrary words (the input split at NUL bytes; words
// "NAME=value" before a first empty word are the environment). No picture
// is loaded or shown: the root command's action only repairs --fit and
// validates. The outcome must be one of
//   - a refused command line: status 1, nothing on standard output, and on
//     standard error one line "Error: <reason>" in one of the parser's
//     forms, without control characters;
//   - a validation failure: exactly the message of the first check the
//     options fail, in its form;
//   - options that pass every check: a concrete mode, a rotation of a
//     multiple of 90 in 0..360, sizes in 0..10000, a finite scale above 0;
//   - help, version or a completion script: status 0.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/env_defaults.h"
#include "app/number_syntax.h"
#include "app/run.h"
#include "app/settings.h"
#include "app/validate.h"
#include "cli/quote.h"
#include "errors/fatal.h"
#include "plan/geometry.h"
#include "text/escape_controls.h"

namespace {

// A terminal that is never asked (as output redirected): the fuzzer checks
// the refusals, not what a terminal answers.
class UnaskedTerminal final : public tovi::TerminalDevice {
 public:
  std::optional<tovi::WindowSize> window() override { return std::nullopt; }
  bool askable() override { return false; }
  std::string roundTrip(std::string_view) override { return {}; }
  std::optional<tovi::MultiplexerPane> pane(const tovi::Environment&) override { return std::nullopt; }
};

using tovi::Options;

[[noreturn]] void finding() { std::abort(); }

bool anyControl(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool endsWithAny(std::string_view s, std::initializer_list<std::string_view> ends) {
  for (std::string_view e : ends) {
    if (s.ends_with(e)) return true;
  }
  return false;
}

// The parser's refusals as the user sees them: the message less all up to
// its first "flag: " (see userErrorText).
bool isParserReason(std::string_view r, const std::vector<std::string>& words) {
  const auto anyWord = [&](auto&& test) {
    for (const std::string& w : words) {
      if (test(w)) return true;
    }
    return false;
  };
  // A flag the parser does not know, or one that misses its value: the
  // word as given, up to any "=".
  if (r.starts_with("--") && anyWord([&](const std::string& w) {
        return tovi::escapeControls(w.substr(0, w.find('='))) == r;
      })) {
    return true;
  }
  // The same for a letter of a group.
  const std::size_t in = r.find("' in -");
  if (r.starts_with("'") && in != std::string_view::npos &&
      anyWord([&](const std::string& w) { return tovi::escapeControls(w).ends_with(r.substr(in + 6)); })) {
    return true;
  }
  const bool refusedValue = endsWithAny(r, {": expected true or false", ": expected a whole number",
                                            ": expected a number (e.g. 2 or 0.5)"});
  if (r.starts_with("invalid value \"") && r.find("\" for --") != std::string_view::npos && refusedValue) {
    return true;
  }
  if (anyWord([&](const std::string& w) { return "bad flag syntax: " + tovi::escapeControls(w) == r; })) {
    return true;
  }
  const bool forCommand = r.find("\" for \"tovi") != std::string_view::npos;
  if (r.starts_with("unknown command \"") && forCommand) return true;
  // The cut at the first "flag: " falls inside a word that holds one as
  // the message shows it (a flag's value, an unknown command, a word of
  // bad syntax; an escape's last hex digit "f" can begin it): the rest of
  // that message.
  return anyWord([&](const std::string& w) {
    return (w.find("flag: ") != std::string::npos ||
            tovi::cli::quote(w).find("flag: ") != std::string::npos) &&
           (refusedValue || forCommand || tovi::escapeControls(w).ends_with(r));
  });
}

// The message of the first check the options fail, or "" when they pass.
std::string expectedRefusal(const Options& o) {
  using tovi::cli::quote;
  static constexpr std::string_view modes[] = {"rgb", "grayscale", "256", "ascii", "tgp", "sixel", "auto"};
  bool known = false;
  for (std::string_view m : modes) known = known || m == o.mode;
  if (!known) {
    return "Invalid mode: " + quote(o.mode) + " (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)";
  }
  if (o.rotate % 90 != 0 || o.rotate < 0 || o.rotate > 360) {
    return "Invalid rotate value: " + std::to_string(o.rotate) + " (must be 0, 90, 180, 270, or 360)";
  }
  const std::string sizes = "width=" + std::to_string(o.width) + " height=" + std::to_string(o.height);
  if (o.width < 0 || o.height < 0) return "Invalid width or height: " + sizes + " (must be >= 0)";
  if (o.width > tovi::maxWidth || o.height > tovi::maxHeight) {
    return "Width or height too large: " + sizes + " (max " + std::to_string(tovi::maxWidth) + ")";
  }
  if (!(o.scale > 0) || !std::isfinite(o.scale)) {
    return "Invalid scale: " + tovi::formatFloatV(o.scale) + " (must be > 0)";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  if (words.size() > 64) return 0;

  tovi::Environment env;
  std::size_t first = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) {
      first = i + 1;
      break;
    }
  }
  std::vector<std::string> args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 1 < first) {
      const std::size_t eq = words[i].find('=');
      if (eq != std::string::npos) env.set(words[i].substr(0, eq), words[i].substr(eq + 1));
    } else if (i >= first) {
      args.push_back(words[i]);
    }
  }

  Options opts;
  tovi::ProcessValues values;
  tovi::RunHooks hooks;
  int ran = 0;
  std::string refusal;
  bool validated = false;
  hooks.preRun = [&](const tovi::cli::Command& cmd) {
    tovi::applyEnvDefaults([&](std::string_view name) { return cmd.changed(name); }, env, opts, values);
  };
  hooks.runRoot = [&](tovi::cli::Command& root, std::vector<std::string>& positionals) {
    ++ran;
    tovi::repairFit(root.changed("fit"), opts.fit, positionals);
    if (opts.showVersion) return;
    const std::string expected = expectedRefusal(opts);
    try {
      UnaskedTerminal device;
      tovi::TerminalRecord terminal(env, device);
      tovi::validateFlags(opts, terminal, {});
      validated = true;
    } catch (const tovi::Fatal& e) {
      refusal = e.what();
    }
    if (refusal != expected) finding();
  };
  hooks.runVersion = [&] { ++ran; };
  std::ostringstream out, err;
  const int status = tovi::executeCommandLine(args, opts, hooks, out, err);
  if (ran > 1) finding();

  if (status == 1) {
    if (ran != 0 || !out.str().empty()) finding();
    const std::string e = err.str();
    if (!e.starts_with("Error: ") || !e.ends_with("\n")) finding();
    const std::string_view reason = std::string_view(e).substr(7, e.size() - 8);
    if (anyControl(reason)) finding();
    if (!isParserReason(reason, args)) finding();
    return 0;
  }
  if (status != 0 || !err.str().empty()) finding();
  if (validated) {
    static constexpr std::string_view concrete[] = {"rgb", "grayscale", "256", "ascii", "tgp", "sixel"};
    bool known = false;
    for (std::string_view m : concrete) known = known || m == opts.mode;
    if (!known || !tovi::isValidRotate(opts.rotate)) finding();
    if (opts.width < 0 || opts.height < 0 || opts.width > tovi::maxWidth || opts.height > tovi::maxHeight) {
      finding();
    }
    if (!(opts.scale > 0) || !std::isfinite(opts.scale)) finding();
  }
  // Neither the root action nor the version command: a help screen or a
  // completion script went out.
  if (ran == 0 && out.str().empty()) finding();
  return 0;
}
