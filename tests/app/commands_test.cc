/*
 * Runs whole command lines in-process and compares exit status, both output streams and the hooks
 * that fired with what is expected. Each case goes through run(), which starts from fresh options
 * and hands executeCommandLine hooks that only record, so no picture is opened and no case sees
 * another's state. The tables cover help screens, refusals, the choice of command, option values
 * and the completion scripts. Expected texts are mostly compared whole, so a change of wording in
 * the command line has to be repeated here.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tovi {
namespace {

// What one run of the command line did.
struct Outcome {
  Options opts;
  int status = -1;
  std::string out, err;
  std::vector<std::string> preRunOn;  // command paths the hook saw
  // Stays empty when neither action ran, which the help and refusal tests rely on.
  std::string ran;                    // "root" or "version"
  std::vector<std::string> args;
  bool fitChanged = false;
  bool widthChanged = false;
};

// The hooks write into r by reference while executeCommandLine runs; the two streams are copied
// over once it has returned. A test must look at status before the other fields, since a refused
// line leaves them at their defaults.
Outcome run(const std::vector<std::string>& args) {
  Outcome r;
  RunHooks hooks;
  hooks.preRun = [&](const cli::Command& cmd) { r.preRunOn.push_back(cmd.path()); };
  hooks.runRoot = [&](cli::Command& root, std::vector<std::string>& positionals) {
    r.ran = "root";
    r.args = positionals;
    // Asked inside the hook, where the command is at hand. It tells an option that was typed from
    // one left at its default, which the value in Options alone cannot.
    r.fitChanged = root.changed("fit");
    r.widthChanged = root.changed("width");
  };
  hooks.runVersion = [&] { r.ran = "version"; };
  std::ostringstream out, err;
  r.status = executeCommandLine(args, r.opts, hooks, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The --help line keeps its alignment spaces: trailing white space is cut
// only at the end of the whole block of option lines.
const std::string rootHelp =
    "Usage:\n"
    "  tovi [flags]\n"
    "  tovi [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  version     Show version\n"
    "\n"
    "Flags:\n"
    "  -c, --char string        Block character to use (default \"\xE2\x96\x80\")\n"
    "  -d, --dither             Apply Floyd-Steinberg dithering\n"
    "  -f, --fit string[=\"H\"]   Fit to terminal size: H=by height (default; bare --fit also fits by "
    "height), W=by width. Scale separately with --scale (e.g. --fit H --scale 2)\n"
    "  -h, --height int         Height in characters\n"
    "      --help               \n"
    "      --input string       Input file (use - for stdin)\n"
    "  -I, --interactive        Interactive mode with navigation and zoom\n"
    "  -i, --invert             Invert colors\n"
    "  -m, --mode string        Mode: rgb/grayscale/ascii/tgp/sixel/auto (default \"rgb\")\n"
    "  -o, --output string      Output file (save to file instead of stdout)\n"
    "  -p, --paste              Read image from clipboard\n"
    "      --qr                 Show QR code for donation\n"
    "  -r, --rotate int         Rotate: 0,90,180,270,360\n"
    "  -S, --scale float        Scale factor (e.g. 2 or 0.5); multiplies the computed size (default 1)\n"
    "  -v, --version            Show version and exit\n"
    "  -w, --width int          Width in characters\n"
    "\n"
    "Use \"tovi [command] --help\" for more information about a command.\n";

// The spaces after --help pad it to column 18, where the description of --version starts, although
// --help has none; an editor that strips trailing white space inside the string would break the
// comparison. The root's own options, such as --width, are not listed.
const std::string versionHelp =
    "Show version\n"
    "\n"
    "Usage:\n"
    "  tovi version [flags]\n"
    "\n"
    "Global Flags:\n"
    "      --help      \n"
    "  -v, --version   Show version and exit\n";

// --help wins wherever it stands: before or after the command name, next to a picture name, and
// over a mode that does not exist. The third case also sets --width and --mode, yet the screen
// still shows the declared default "rgb".
TEST(CommandLine, HelpScreensAreExactAndRunNothing) {
  const std::pair<std::vector<std::string>, const std::string*> cases[] = {
      {{"--help"}, &rootHelp},
      {{"--help", "picture.png"}, &rootHelp},
      {{"-v", "--width", "5", "--mode", "nonsense", "--help"}, &rootHelp},  // defaults as declared
      {{"version", "--help"}, &versionHelp},
      {{"--help", "version"}, &versionHelp},
  };
  for (const auto& [args, screen] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, *screen);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.ran, "");
    // The pre-run hook is skipped too, so nothing placed there can happen on a mere request for
    // help.
    EXPECT_TRUE(r.preRunOn.empty());
  }
}

// Each case gives the arguments and the reason alone; the loop adds "Error: " and the line end.
// Comparing all of standard error shows that no usage text follows the reason.
TEST(CommandLine, RefusalsAreOneLineOnStandardError) {
  // In -iw, i takes no value, so w is the option left without one. In -fW, f takes a value only
  // after '=', so W is read as another short option and is unknown. 2147483648 is one more than a
  // 32-bit int holds. The --height case passes a real ESC byte, while the raw string expects the
  // four characters \x1b: a refused value is echoed in escaped form.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--bogus=3", "x.png"}, "--bogus"},
      {{"-h"}, "'h' in -h"},
      {{"-iw"}, "'w' in -w"},
      {{"x.png", "--width"}, "--width"},
      {{"-fW", "picture.png"}, "'W' in -W"},
      {{"-x"}, "'x' in -x"},
      {{"version", "--width", "5"}, "--width"},
      {{"--fit", "version"}, "--fit"},  // the version command has no --fit
      {{"--width", "abc", "x.png"}, R"(invalid value "abc" for --width: expected a whole number)"},
      {{"-w", "2147483648"}, R"(invalid value "2147483648" for --width: expected a whole number)"},
      {{"--rotate=9 0"}, R"(invalid value "9 0" for --rotate: expected a whole number)"},
      {{"--scale", "x", "y.png"}, R"(invalid value "x" for --scale: expected a number (e.g. 2 or 0.5))"},
      {{"-S", ""}, R"(invalid value "" for --scale: expected a number (e.g. 2 or 0.5))"},
      {{"--height", "\x1b[2J"}, R"(invalid value "\x1b[2J" for --height: expected a whole number)"},
      {{"--invert=maybe"}, R"(invalid value "maybe" for --invert: expected true or false)"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      // The cut happens at the first "flag: ", even inside the quoted value.
      {{"--width", "flag: 1"}, R"(1" for "-w, --width" flag: invalid value "flag: 1" for --width: expected a whole number)"},
      {{"completion", "tcsh"}, R"(unknown command "tcsh" for "tovi completion")"},
      {{"completion", "bash", "extra"}, R"(unknown command "extra" for "tovi completion bash")"},
      {{"completion", "--no-descriptions", "bash"}, "--no-descriptions"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + reason + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.ran, "");
    // A refusal comes before the pre-run hook, so a bad command line has no effect beyond its
    // message.
    EXPECT_TRUE(r.preRunOn.empty());
  }
}

// A command name counts only as the first word that is neither an option nor an option's value.
// After a picture name, after "-" (itself a positional) or after "--", the word version is an
// ordinary argument for the root command.
TEST(CommandLine, SelectsTheCommandAndRunsTheHookFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string ran;
    std::vector<std::string> positionals;
    // The full path of the chosen command, as the pre-run hook receives it: "tovi version", not
    // "version".
    std::string hookOn;
  };
  const Case cases[] = {
      {{}, "root", {}, "tovi"},
      {{"help"}, "root", {"help"}, "tovi"},  // a picture path, not a command
      {{"pic.png", "version"}, "root", {"pic.png", "version"}, "tovi"},
      {{"--", "version"}, "root", {"version"}, "tovi"},
      {{"-", "version"}, "root", {"-", "version"}, "tovi"},
      {{"version"}, "version", {}, "tovi version"},
      {{"-v", "version", "-v"}, "version", {}, "tovi version"},
      {{"--version", "version"}, "version", {}, "tovi version"},
      {{"--mode", "version", "x.png"}, "root", {"x.png"}, "tovi"},  // version is the mode's value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.ran, c.ran);
    // Only the root action is handed positionals; for version, args was never filled.
    if (c.ran == "root") {
      EXPECT_EQ(r.args, c.positionals);
    }
    // Comparing with a list of one also shows that the hook ran once, and for no parent command.
    EXPECT_EQ(r.preRunOn, std::vector<std::string>{c.hookOn});
    EXPECT_EQ(r.err, "");
  }
}

// One line mixes the spellings: separate and attached values, the bundle -id, and options after
// the picture name. Of the two widths the later one, 7, wins. The words -90 and - are taken as
// values although they begin with a dash.
TEST(CommandLine, FillsTheOptions) {
  Outcome r = run({"-h", "20", "pic.png", "--width", "5", "--width=7", "-m", "ascii", "-id", "-r", "-90",
               "--char=#", "-S", "0.25", "-I", "--qr", "--input", "-", "-p", "-o", "out.txt", "-v"});
  // Stops here on a refusal, since each check below would then fail for the same reason; the
  // message is printed instead.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.opts.height, 20);
  EXPECT_EQ(r.opts.width, 7);
  EXPECT_EQ(r.opts.mode, "ascii");
  EXPECT_TRUE(r.opts.invert);
  EXPECT_TRUE(r.opts.dither);
  EXPECT_EQ(r.opts.rotate, -90);
  EXPECT_EQ(r.opts.character, "#");
  // 0.25 is exact in binary, so comparing for equality is sound; a value such as 0.1 would depend
  // on the type and the rounding.
  EXPECT_EQ(r.opts.scale, 0.25);
  EXPECT_TRUE(r.opts.interactive);
  EXPECT_TRUE(r.opts.qr);
  EXPECT_EQ(r.opts.input, "-");
  EXPECT_TRUE(r.opts.paste);
  EXPECT_EQ(r.opts.output, "out.txt");
  // -v only sets the flag: the root action still ran, as the recorded positionals below show, and
  // it is left to that action to act on it.
  EXPECT_TRUE(r.opts.showVersion);
  EXPECT_EQ(r.args, std::vector<std::string>{"pic.png"});
  EXPECT_TRUE(r.widthChanged);

  // Without options the width is 0 and not marked as changed, so a reader of the options can tell
  // a typed --width 0 from none.
  Outcome plain = run({"pic.png"});
  EXPECT_EQ(plain.opts.width, 0);
  EXPECT_FALSE(plain.widthChanged);
  EXPECT_FALSE(plain.fitChanged);
}

// A bare --fit means H and leaves the next word alone, even when that word is W. Were the next
// word taken as the value, --fit picture.png would swallow the picture's name.
TEST(CommandLine, FitTakesItsValueOnlyWhenAttached) {
  struct Case {
    std::vector<std::string> args;
    std::string fit;
    std::vector<std::string> positionals;
  };
  // -f=W drops the '=' and gives W, whereas -fW is refused. In -if the f ends the bundle with
  // nothing attached, so it counts as bare.
  const Case cases[] = {
      {{"--fit", "W", "picture.png"}, "H", {"W", "picture.png"}},  // the run action repairs this
      {{"picture.png", "--fit", "W"}, "H", {"picture.png", "W"}},
      {{"--fit", "picture.png"}, "H", {"picture.png"}},
      {{"-f"}, "H", {}},
      {{"--fit=W", "picture.png"}, "W", {"picture.png"}},
      {{"-f=W", "picture.png"}, "W", {"picture.png"}},
      {{"-if"}, "H", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.opts.fit, c.fit);
    EXPECT_EQ(r.args, c.positionals);
    // A bare --fit counts as changed as well.
    EXPECT_TRUE(r.fitChanged);
  }
}

TEST(CommandLine, CompletionCommandsRunTheHookAndPrintScripts) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    Outcome r = run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    // The space after the name matters: without it the search would also match __complete_plain
    // and could not tell the two kinds of script apart.
    EXPECT_NE(r.out.find("__complete "), std::string::npos);
    EXPECT_EQ(r.preRunOn, std::vector<std::string>{std::string("tovi completion ") + shell});

    Outcome plain = run({"completion", shell, "--no-descriptions"});
    EXPECT_EQ(plain.out.find("__complete "), std::string::npos);
    EXPECT_NE(plain.out.find("__complete_plain "), std::string::npos);
  }
  // Without a shell name the group lists its subcommands and succeeds, and as with a help screen
  // the pre-run hook does not run.
  Outcome group = run({"completion"});
  EXPECT_EQ(group.status, 0);
  EXPECT_TRUE(group.preRunOn.empty());
  EXPECT_NE(group.out.find("Available Commands:\n  bash  "), std::string::npos);
}

}  // namespace
}  // namespace tovi
