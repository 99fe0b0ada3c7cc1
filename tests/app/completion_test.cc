// Shell completion: the answers of the hidden request command, and the
// scripts run by the real shells against the real binary.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "support/shell.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// Sends one request through the command line with default hooks. Status and standard error are
// checked here for every request, so callers compare only the answer. The checks are EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value.
std::string request(const std::vector<std::string>& args) {
  Options opts;
  std::ostringstream out, err;
  EXPECT_EQ(executeCommandLine(args, opts, RunHooks{}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  return out.str();
}

// An answer holds one candidate per line, its description after a tab, and then a last line: ":1"
// when file names fit at that place, ":0" when they do not.
TEST(Completion, AnswersWithCandidatesAndWhetherFilesFit) {
  const std::string modes =
      "rgb\t24-bit colour half blocks\ngrayscale\tgrey half blocks\n256\txterm 256-colour half blocks\n"
      "ascii\tASCII brightness ramp\ntgp\treal pixels through the iTerm2 or Kitty picture protocol\n"
      "sixel\treal pixels as DEC Sixel\nauto\tchoose from the terminal's identification\n";
  const std::string commands =
      "completion\tGenerate the autocompletion script for the specified shell\nversion\tShow version\n";
  // The last word is the one being completed, and an empty one asks for everything that fits. With
  // --mode=gr the candidate keeps the "--mode=" in front, since it replaces the whole word. -im
  // completes the value of m, the last in its bundle. After a bare --fit the next word may be a
  // value, a command or a picture, so all three are offered. An unknown option does not stop the
  // answer.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--mo"}, "--mode\tMode: rgb/grayscale/ascii/tgp/sixel/auto\n:0\n"},
      {{"--mode", ""}, modes + ":0\n"},
      {{"-m", ""}, modes + ":0\n"},
      {{"pic.png", "-im", "s"}, "sixel\treal pixels as DEC Sixel\n:0\n"},
      {{"--mode=gr"}, "--mode=grayscale\tgrey half blocks\n:0\n"},
      {{"-m=a"}, "-m=ascii\tASCII brightness ramp\n-m=auto\tchoose from the terminal's identification\n:0\n"},
      {{"--rotate", "1"}, "180\thalf turn\n:0\n"},
      {{"--width", ""}, ":0\n"},
      {{"--width", "-"}, ":0\n"},  // the value of --width, not an option
      {{"--input", ""}, ":1\n"},
      {{"--output=x"}, ":1\n"},
      {{""}, commands + ":1\n"},
      {{"v"}, "version\tShow version\n:1\n"},
      {{"pic.png", ""}, ":1\n"},  // a second picture name, no command
      {{"--fit", ""}, "H\tfit by height\nW\tfit by width\n" + commands + ":1\n"},
      {{"--fit=W", "W"}, ":1\n"},
      {{"--", "-"}, ":1\n"},
      {{"--invert", "--in"}, "--input\tInput file (use - for stdin)\n--interactive\tInteractive mode with navigation and zoom\n:0\n"},
      {{"-I"}, "-I\tInteractive mode with navigation and zoom\n:0\n"},
      {{"version", "-"}, "--help\n--version\tShow version and exit\n-v\tShow version and exit\n:0\n"},
      {{"version", ""}, ":0\n"},
      {{"completion", ""},
       "bash\tGenerate the autocompletion script for bash\nfish\tGenerate the autocompletion script for fish\n"
       "powershell\tGenerate the autocompletion script for powershell\nzsh\tGenerate the autocompletion script for zsh\n:0\n"},
      {{"completion", "zsh", "--no"}, "--no-descriptions\tdisable completion descriptions\n:0\n"},
      {{"--bogus", "x", ""}, ":1\n"},
  };
  for (const auto& [words, answer] : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), words.begin(), words.end());
    EXPECT_EQ(request(args), answer);
  }
  // The plain form drops the tab and the description but keeps the closing line.
  EXPECT_EQ(request({"__complete_plain", "--rotate", "1"}), "180\n:0\n");
  // A request without any word is answered like one with an empty word.
  EXPECT_EQ(request({"__complete"}), commands + ":1\n");
}

// A scratch directory with "tovi" on a private PATH and one picture file.
class ShellScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tovi-completion-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::create_directory(dir_ / "bin");
    // The generated scripts call the program as plain "tovi", so the binary gets that name here. A
    // relative TOVI_BINARY would be resolved from bin, not from the directory the test runs in.
    fs::create_symlink(TOVI_BINARY, dir_ / "bin" / "tovi");
    fs::create_directory(dir_ / "pics");
    std::ofstream(dir_ / "pics" / "photo.png") << "not really";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a shell command line in the picture directory; its standard output.
  std::string shell(const std::string& command) {
    // Kept outside pics: a script in there would turn up among the file candidates, where
    // photo.png alone is expected. Going through a file also spares the command a further layer of
    // quoting.
    std::string path = dir_ / "script.sh";
    std::ofstream(path) << command;
    // The private bin comes first so that this tovi is found before an installed one; the old PATH
    // stays behind it for the shells themselves. Standard error is merged in, so a complaint from
    // a shell spoils the exact comparison.
    std::string line = "cd '" + (dir_ / "pics").string() + "' && PATH='" + (dir_ / "bin").string() +
                       "':\"$PATH\" sh '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
  }

  fs::path dir_;
};

TEST_F(ShellScripts, BashCompletesThroughTheProgram) {
  if (!tovi::testing::haveProgram("bash")) GTEST_SKIP() << "bash is not installed";
  // COMP_WORDS as bash splits the line: '=' is a word of its own.
  struct Case {
    std::string line;
    std::string words;
    // A lone candidate and the lists asked for with 37 come bare in these cases; the three --i
    // candidates under 9 carry descriptions, padded to one column.
    std::string type;  // COMP_TYPE: 9 for Tab, 37 for menu completion
    // The entries of COMPREPLY, each in angle brackets, so that spaces inside an entry show and an
    // empty reply is an empty string.
    std::string reply;
  };
  const Case cases[] = {
      {"tovi --mo", "tovi --mo", "9", "<--mode>"},
      {"tovi --rotate 9", "tovi --rotate 9", "9", "<90>"},
      {"tovi completion z", "tovi completion z", "9", "<zsh>"},
      {"tovi --mode=gr", "tovi --mode = gr", "9", "<grayscale>"},
      {"tovi --mode=", "tovi --mode =", "37", "<rgb><grayscale><256><ascii><tgp><sixel><auto>"},
      {"tovi -m ", "tovi -m \"\"", "37", "<rgb><grayscale><256><ascii><tgp><sixel><auto>"},
      {"tovi --i", "tovi --i", "9",
       "<--input        (Input file (use - for stdin))>"
       "<--interactive  (Interactive mode with navigation and zoom)><--invert       (Invert colors)>"},
      {"tovi --fit ", "tovi --fit \"\"", "9", "<H><W><completion><version><photo.png>"},
      {"tovi ph", "tovi ph", "9", ""},  // readline's own file completion takes over
      {"tovi version ", "tovi version \"\"", "9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Plays the part of readline: sets the variables bash would set on Tab and calls the
    // completion function directly. The cursor is put at the end of the line and COMP_CWORD at the
    // last word, so "tovi --mode = gr" has four words and index 3. The body stands in single
    // quotes for sh, so neither line nor words may contain one.
    std::string script =
        "exec bash --norc -c '\n"
        "source <(tovi completion bash)\n"
        "COMP_LINE=\"" + c.line + "\"; COMP_POINT=${#COMP_LINE}\n"
        "COMP_WORDS=(" + c.words + "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMP_TYPE=" + c.type + "\n"
        "_tovi_complete\n"
        "for r in \"${COMPREPLY[@]}\"; do printf \"<%s>\" \"$r\"; done\n"
        "'\n";
    EXPECT_EQ(shell(script), c.reply);
  }
  // "-o default" in the registration is what lets readline complete file names when the function
  // replies with nothing, as in the "tovi ph" case.
  EXPECT_EQ(shell("exec bash --norc -c 'source <(tovi completion bash); complete -p tovi'"),
            "complete -o default -F _tovi_complete tovi\n");
}

// fish's complete -C prints the candidates for a given line, so no terminal is needed. --no-config
// keeps the user's own settings and completions out of the answer.
TEST_F(ShellScripts, FishCompletesThroughTheProgram) {
  if (!tovi::testing::haveProgram("fish")) GTEST_SKIP() << "fish is not installed (Debian package fish)";
  EXPECT_EQ(shell("exec fish --no-config -c 'tovi completion fish | source; complete -C \"tovi --mo\"'"),
            "--mode\tMode: rgb/grayscale/ascii/tgp/sixel/auto\n");
  EXPECT_EQ(shell("exec fish --no-config -c 'tovi completion fish --no-descriptions | source; "
                  "complete -C \"tovi --rotate 1\"'"),
            "180\n");
  // Files where pictures go, sorted in among the command names by fish.
  EXPECT_EQ(shell("exec fish --no-config -c 'tovi completion fish | source; complete -C \"tovi \"'"),
            "completion\tGenerate the autocompletion script for the specified shell\nphoto.png\n"
            "version\tShow version\n");
}

// zsh -n reads the script without running it, so this covers syntax, not the candidates. "ok" is
// printed only when both the generator and the parse succeed, while the file is removed either
// way.
TEST_F(ShellScripts, ZshScriptParses) {
  if (!tovi::testing::haveProgram("zsh")) GTEST_SKIP() << "zsh is not installed (Debian package zsh)";
  for (const char* flags : {"", " --no-descriptions"}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(shell(std::string("tovi completion zsh") + flags + " > s.zsh && zsh -n s.zsh && echo ok; rm -f s.zsh"),
              "ok\n");
  }
}

TEST_F(ShellScripts, PowershellScriptParses) {
  if (!tovi::testing::haveProgram("pwsh")) GTEST_SKIP() << "PowerShell (pwsh) is not installed";
  // The parser puts its errors in $e, and their count is the only output: [void] discards the
  // syntax tree ParseFile returns. Single quotes keep sh from touching the $ names, so PowerShell
  // expands $PWD itself.
  EXPECT_EQ(shell("tovi completion powershell > s.ps1 && pwsh -NoProfile -Command "
                  "'$e = $null; [void][System.Management.Automation.Language.Parser]::ParseFile("
                  "\"$PWD/s.ps1\", [ref]$null, [ref]$e); $e.Count'; rm -f s.ps1"),
              "0\n");
}

}  // namespace
}  // namespace tovi
