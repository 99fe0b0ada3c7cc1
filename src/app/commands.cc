/*
 * Builds a fresh command tree on each call, ties its flags to the caller's Options and its actions
 * to the caller's hooks, and hands the arguments to cli::execute. The tree lives only until the
 * call returns, so its lambdas can hold the hooks by reference. An error comes back from execute
 * as text, is shortened for the user, escaped and printed, and becomes exit status 1.
 */
#include "app/commands.h"

#include <memory>

#include "app/numeric_value.h"
#include "cli/completion.h"
#include "cli/execute.h"
#include "text/escape_controls.h"

namespace tovi {

namespace {

using cli::BoolValue;
using cli::StringValue;

// TOVI_MODE is stored without a look at this list, so opts.mode can hold a word that is not in it.
const std::vector<cli::Candidate> modeCandidates = {
    {"rgb", "24-bit colour half blocks"},
    {"grayscale", "grey half blocks"},
    {"256", "xterm 256-colour half blocks"},
    {"ascii", "ASCII brightness ramp"},
    {"tgp", "real pixels through the iTerm2 or Kitty picture protocol"},
    {"sixel", "real pixels as DEC Sixel"},
    {"auto", "choose from the terminal's identification"},
};

// The option is numeric while these are strings. TOVI_ROTATE does not pass through the list
// either, so opts.rotate may hold another number.
const std::vector<cli::Candidate> rotateCandidates = {
    {"0", "upright"}, {"90", "quarter turn"}, {"180", "half turn"}, {"270", "three quarter turns"}, {"360", "full turn"},
};

const std::vector<cli::Candidate> fitCandidates = {
    {"H", "fit by height"},
    {"W", "fit by width"},
};

// The long names width, height, mode, invert, char, rotate, scale and dither recur in the option
// column of envTable in env_defaults.cc. Renaming one here means renaming it there, or the
// environment could override a value given on the command line.
void declareOptions(cli::Command& root, Options& opts) {
  // The help option replaces any the parser would add, so -h is free for
  // --height.
  root.addPersistentFlag("help", '\0', "", std::make_unique<BoolValue>("help"));
  root.addFlag("height", 'h', "Height in characters", NumericValue::forInt("height", opts.height));
  root.addFlag("width", 'w', "Width in characters", NumericValue::forInt("width", opts.width));
  root.addFlag("mode", 'm', "Mode: rgb/grayscale/ascii/tgp/sixel/auto", std::make_unique<StringValue>(opts.mode))
      .valueCandidates = modeCandidates;
  root.addFlag("invert", 'i', "Invert colors", std::make_unique<BoolValue>("invert", opts.invert));
  root.addFlag("char", 'c', "Block character to use", std::make_unique<StringValue>(opts.character));
  root.addFlag("rotate", 'r', "Rotate: 0,90,180,270,360", NumericValue::forInt("rotate", opts.rotate))
      .valueCandidates = rotateCandidates;
  // Kept as a reference because two fields are set on this flag; both are set before the next
  // addFlag, so it need not stay valid beyond that.
  cli::Flag& fit = root.addFlag("fit", 'f',
                                "Fit to terminal size: H=by height (default; bare --fit also fits by height), "
                                "W=by width. Scale separately with --scale (e.g. --fit H --scale 2)",
                                std::make_unique<StringValue>(opts.fit));
  fit.bareValue = std::string("H");
  fit.valueCandidates = fitCandidates;
  root.addFlag("dither", 'd', "Apply Floyd-Steinberg dithering", std::make_unique<BoolValue>("dither", opts.dither));
  root.addFlag("scale", 'S', "Scale factor (e.g. 2 or 0.5); multiplies the computed size",
               NumericValue::forFloat("scale", opts.scale));
  // Short letters are told apart by case: -i inverts, -I is interactive.
  root.addFlag("interactive", 'I', "Interactive mode with navigation and zoom",
               std::make_unique<BoolValue>("interactive", opts.interactive));
  root.addFlag("qr", '\0', "Show QR code for donation", std::make_unique<BoolValue>("qr", opts.qr));
  root.addFlag("input", '\0', "Input file (use - for stdin)", std::make_unique<StringValue>(opts.input))
      .valueIsFile = true;
  root.addFlag("paste", 'p', "Read image from clipboard", std::make_unique<BoolValue>("paste", opts.paste));
  root.addFlag("output", 'o', "Output file (save to file instead of stdout)",
               std::make_unique<StringValue>(opts.output))
      .valueIsFile = true;
  // Parsing this option only records the wish in opts.showVersion; acting on it is left to the
  // hooks or the caller. The version command goes through runVersion instead.
  root.addPersistentFlag("version", 'v', "Show version and exit",
                         std::make_unique<BoolValue>("version", opts.showVersion));
}

}  // namespace

std::string userErrorText(const std::string& parserMessage) {
  // A missing value reads "flag needs an argument: --width" or "... 'h' in
  // -h"; the user is shown only the option. Every other message loses all up
  // to the first "flag: " (which "bad flag syntax: " does not hold).
  static constexpr std::string_view needsValue = "flag needs an argument: ";
  static constexpr std::string_view cut = "flag: ";
  // Tested first because this prefix does not contain "flag: ": the general cut below would
  // normally return such a message whole.
  if (parserMessage.starts_with(needsValue)) return parserMessage.substr(needsValue.size());
  std::size_t at = parserMessage.find(cut);
  // With "unknown flag: --x" the match is at 8, so 14 characters go and "--x" is left. Only the
  // first match counts, so a later "flag: " inside an echoed argument survives.
  return at == std::string::npos ? parserMessage : parserMessage.substr(at + cut.size());
}

int executeCommandLine(const std::vector<std::string>& args, Options& opts, const RunHooks& hooks,
                       std::ostream& out, std::ostream& err) {
  cli::Command root("tovi");
  root.fileArgs = true;
  // Each hook is tested before its call, since calling an empty std::function throws; a caller may
  // leave out those it does not need.
  root.persistentPreRun = [&](cli::Command& cmd) {
    if (hooks.preRun) hooks.preRun(cmd);
  };
  root.action = [&](cli::Command& cmd, std::vector<std::string>& positionals, std::ostream&) {
    if (hooks.runRoot) hooks.runRoot(cmd, positionals);
  };
  declareOptions(root, opts);

  auto version = std::make_unique<cli::Command>("version", "Show version");
  version->action = [&](cli::Command&, std::vector<std::string>&, std::ostream&) {
    if (hooks.runVersion) hooks.runVersion();
  };
  // Root takes ownership here, so the action has to be set before this line.
  root.addCommand(std::move(version));
  cli::addCompletionCommands(root);

  // The message is shortened while still raw, as userErrorText compares it with the parser's own
  // wording; escaping comes last and covers all that is printed of it.
  if (auto error = cli::execute(root, args, out)) {
    // The message can echo an argument; its control characters are shown
    // escaped, never sent to the terminal.
    err << "Error: " << escapeControls(userErrorText(*error)) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace tovi
