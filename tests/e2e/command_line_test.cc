// The command line as a contract: exit statuses, the exact lines on standard
// error, and what reaches standard output, from the real binary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "e2e/run_binary.h"
#include "support/read_file.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

namespace fs = std::filesystem;

const std::string quadRgb =
    "\x1b[38;2;255;0;0;48;2;0;255;0m\xE2\x96\x80\x1b[38;2;0;0;255;48;2;255;255;255m\xE2\x96\x80\x1b[0m\n";

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tovi-e2e-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(ToviBinary, NoPictureShowsBannerThenHelp) {
  RunResult r = runTovi(std::vector<std::string>{});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("TOVI, v1.3.5 | ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n\nUsage:\n  tovi [flags]\n"), std::string::npos);
  EXPECT_NE(r.out.find("Use \"tovi [command] --help\" for more information about a command.\n"),
            std::string::npos);
}

TEST(ToviBinary, VersionFormsPrintOnlyTheBanner) {
  const std::vector<std::vector<std::string>> forms = {
      {"--version"}, {"-v"}, {"version"}, {"-v", "--mode", "nonsense"}, {"--version", "missing.png"},
      {"-v", "--width", "-5"}};
  for (const auto& args : forms) {
    RunResult r = runTovi(args, {{"TOVI_WIDTH", "-5"}});
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out.rfind("TOVI, v1.3.5 | ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ToviBinary, OneLineErrorsAndStatusOne) {
  const std::string quad = dataPath("app/quad.png");
  const std::string notes = dataPath("app/notes.png");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{"--width", "abc", quad}, {}, "Error: invalid value \"abc\" for --width: expected a whole number\n"},
      {{"--scale", "x", quad}, {}, "Error: invalid value \"x\" for --scale: expected a number (e.g. 2 or 0.5)\n"},
      {{"--bogus"}, {}, "Error: --bogus\n"},
      {{"-h"}, {}, "Error: 'h' in -h\n"},
      {{"-fW", quad}, {}, "Error: 'W' in -W\n"},
      {{"version", "--width", "5"}, {}, "Error: --width\n"},
      // The command line must parse even beside --help or --version.
      {{"--help", "--bogus"}, {}, "Error: --bogus\n"},
      {{"--help", "-w", "abc"}, {}, "Error: invalid value \"abc\" for --width: expected a whole number\n"},
      {{"-v", "--bogus"}, {}, "Error: --bogus\n"},
      {{"--version", "--invert=maybe"}, {}, "Error: invalid value \"maybe\" for --invert: expected true or false\n"},
      {{"--mode", "RGB", quad}, {}, "Invalid mode: \"RGB\" (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)\n"},
      {{quad}, {{"TOVI_MODE", "Sixel"}}, "Invalid mode: \"Sixel\" (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)\n"},
      {{"--mode", "bad", "--rotate", "45"}, {}, "Invalid mode: \"bad\" (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)\n"},
      {{"--width", "-1", "--height", "10001", quad}, {}, "Invalid width or height: width=-1 height=10001 (must be >= 0)\n"},
      {{quad}, {{"TOVI_SCALE", "0"}}, "Invalid scale: 0 (must be > 0)\n"},
      {{"missing.png"}, {}, "Error loading image: open missing.png: no such file or directory\n"},
      {{"--input", "missing.png"}, {}, "Error reading input: open missing.png: no such file or directory\n"},
      {{notes}, {}, "Error loading image: image: unknown format\n"},
      {{"--input", notes}, {}, "Error decoding image: image: unknown format\n"},
      {{"--input", "/tmp"}, {}, "Error reading input: read /tmp: is a directory\n"},
      {{"--mode", "sixel", quad}, {{"TERM_PROGRAM", "Apple_Terminal"}},
       "Sixel is not supported by this terminal (Apple_Terminal). Use a Sixel-capable terminal (xterm, mlterm, "
       "WezTerm, Ghostty) or switch to --mode tgp for iTerm2/Kitty support.\n"},
      {{"--output", "/tmp", quad}, {}, "Error creating output file: open /tmp: is a directory\n"},
      {{"--output", "/nonexistent-dir/x.txt", quad}, {},
       "Error creating output file: open /nonexistent-dir/x.txt: no such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunResult r = runTovi(c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
}

// Names and values from outside never reach the terminal with their control
// characters: an ESC could clear the screen, retitle the window or write the
// clipboard, a line feed would split the one-line message.
TEST(ToviBinary, ControlCharactersInMessagesAreEscaped) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"\x1b]52;c;cHduZWQ=\a.png"}, "Error loading image: open \\x1b]52;c;cHduZWQ=\\x07.png: no such file or directory\n"},
      {{"--input", "a\nb\x9b" "2J.png"}, "Error reading input: open a\\x0ab\\x9b2J.png: no such file or directory\n"},
      {{"--output", "/nonexistent-dir/\xc2\x9b" "2J", dataPath("app/quad.png")},
       "Error creating output file: open /nonexistent-dir/\\u009b2J: no such file or directory\n"},
      {{"--\x1b[2J"}, "Error: --\\x1b[2J\n"},
  };
  for (const Case& c : cases) {
    RunResult r = runTovi(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ToviBinary, DirectoryAsPictureIsOneLine) {
  RunResult r = runTovi({"/tmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error loading image: ", 0), 0u);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

TEST(ToviBinary, StandardInputSources) {
  std::string png = readFile(dataPath("app/quad.png"));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-", "-w", "2", "-h", "1"}, png, 0, quadRgb, ""},
      {{"--input", "-", "-w2", "-h=1"}, png, 0, quadRgb, ""},
      {{"-"}, "", 1, "", "Error decoding image from stdin: image: unknown format\n"},
      {{"--input", "-"}, "", 1, "", "Error decoding image: image: unknown format\n"},
      {{"-"}, png.substr(0, 40), 1, "", ""},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = c.args;
    o.stdinData = c.input;
    RunResult r = runTovi(o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// A picture is read to its end and no further; data that is no picture
// fails on its first bytes. Sources without end would otherwise never
// finish, and the sparse file would be 64 GiB read into memory.
TEST(ToviBinary, ReadsNoFurtherThanThePictureNeeds) {
  TempDir dir;
  const std::string quad = dataPath("app/quad.png");
  const std::string sparse = dir.path("padded.png");
  fs::copy_file(quad, sparse);
  fs::resize_file(sparse, std::uintmax_t{64} << 30);
  const std::string tovi = binaryPath();
  const std::string zeros = "cat " + quad + " /dev/zero | ";
  const struct {
    std::string command;
    std::string out;
  } cases[] = {
      {zeros + "timeout 20 " + tovi + " -w 2 -h 1 -", quadRgb},
      {zeros + "timeout 20 " + tovi + " -w 2 -h 1 --input -", quadRgb},
      {zeros + "timeout 20 " + tovi + " -w 2 -h 1 /dev/stdin", quadRgb},
      {"timeout 20 " + tovi + " -w 2 -h 1 " + sparse, quadRgb},
      {"timeout 20 " + tovi + " /dev/zero 2>&1",
       "Error loading image: image: unknown format\n"},
      {"timeout 20 " + tovi + " --input /dev/zero 2>&1",
       "Error decoding image: image: unknown format\n"},
      {"timeout 20 " + tovi + " - </dev/zero 2>&1",
       "Error decoding image from stdin: image: unknown format\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(captureCommand(c.command, &status), c.out) << c.command;
    EXPECT_TRUE(WIFEXITED(status)) << c.command;
    EXPECT_EQ(WEXITSTATUS(status), c.out == quadRgb ? 0 : 1) << c.command;
  }
}

// The grid is bounded by what its mode needs: ASCII takes a byte a cell,
// true colour up to 39, so 10000 x 3750 cells are fine as ASCII (about
// 37 MB of text and 300 MB of resized picture) and too much in colour.
TEST(ToviBinary, TextGridIsBoundedByWhatItsModeNeeds) {
  TempDir dir;
  const std::string quad = dataPath("app/quad.png");  // 2 x 2: 10000 wide is 5000 rows
  RunResult r = runTovi({"-m", "ascii", "-w", "10000", "-h", "3750", "-o", dir.path("a.txt"), quad});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string text = readFile(dir.path("a.txt"));
  EXPECT_EQ(text.size(), std::size_t{10001} * 3750);
  EXPECT_EQ(text.substr(0, 10), std::string(10, text[0]));
  EXPECT_EQ(text[10000], '\n');

  r = runTovi({"-m", "rgb", "-w", "10000", "-h", "3750", "-o", dir.path("c.txt"), quad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error rendering image: 10000x3750 cells do not fit in memory\n");
}

TEST(ToviBinary, SourcePrecedence) {
  const std::string quad = dataPath("app/quad.png");
  // --input wins over the positional argument; only the first positional counts.
  RunResult r = runTovi({"--input", quad, "missing.png", "-w", "2", "-h", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, quadRgb);
  r = runTovi({quad, "missing.png", "-w", "2", "-h", "1"});
  EXPECT_EQ(r.out, quadRgb);
  // "help" is a picture path, not a command.
  r = runTovi({"help"});
  EXPECT_EQ(r.err, "Error loading image: open help: no such file or directory\n");
  // --help anywhere prints only the help screen, and loads nothing.
  r = runTovi({"--help", "missing.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage:\n", 0), 0u);
}

TEST(ToviBinary, OutputFile) {
  TempDir dir;
  const std::string quad = dataPath("app/quad.png");
  RunResult r = runTovi({"-w", "2", "-h", "1", "-o", dir.path("out.txt"), quad});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir.path("out.txt")), quadRgb);
  struct stat st {};
  ASSERT_EQ(::stat(dir.path("out.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~0022u);  // the tests run under umask 022

  // An existing file is truncated, also when the rendering is empty.
  std::ofstream(dir.path("old.txt")) << "previous content that is longer";
  r = runTovi({"-w", "2", "-h", "1", "--output=" + dir.path("old.txt"), quad});
  EXPECT_EQ(readFile(dir.path("old.txt")), quadRgb);

  // Pixel modes never create the file.
  r = runTovi({"--mode", "tgp", "-o", dir.path("never.txt"), quad});
  EXPECT_FALSE(fs::exists(dir.path("never.txt")));
}

// An --output that is the picture's own file, under any of its names, is
// refused before it is opened: truncating it would destroy the picture.
TEST(ToviBinary, OutputOverThePictureIsRefusedAndTheFileKept) {
  TempDir dir;
  const std::string photo = dir.path("photo.png");
  fs::copy_file(dataPath("app/quad.png"), photo);
  const std::string bytes = readFile(photo);
  fs::create_hard_link(photo, dir.path("hard.png"));
  fs::create_symlink(photo, dir.path("soft.png"));
  const std::string tovi = "'" + binaryPath() + "' -w 2 -h 1 ";
  const struct {
    const char* what;
    std::string command;  // for sh, standard error joined to standard output
    std::string output;
  } cases[] = {
      {"same name", tovi + "-o '" + photo + "' '" + photo + "'", photo},
      {"hard link", tovi + "-o '" + dir.path("hard.png") + "' '" + photo + "'", dir.path("hard.png")},
      {"symbolic link", tovi + "-o '" + dir.path("soft.png") + "' '" + photo + "'", dir.path("soft.png")},
      {"--input", tovi + "--input '" + photo + "' -o '" + photo + "'", photo},
      {"standard input", tovi + "-o '" + photo + "' - < '" + photo + "'", photo},
      {"--input -", tovi + "--input - -o '" + dir.path("hard.png") + "' < '" + photo + "'",
       dir.path("hard.png")},
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string said = captureCommand(c.command + " 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what;
    EXPECT_EQ(said, "Error creating output file: " + c.output + " is the input file\n") << c.what;
    EXPECT_EQ(readFile(photo), bytes) << c.what;
  }
  // A pixel mode writes no file, so nothing is in danger and nothing is
  // refused; another file is written as before.
  RunResult r = runTovi({"-m", "sixel", "-w", "2", "-o", photo, photo});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(photo), bytes);
  r = runTovi({"-w", "2", "-h", "1", "-o", dir.path("copy.txt"), dir.path("hard.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.path("copy.txt")), quadRgb);
}

TEST(ToviBinary, ClosedStandardOutputIsAnErrorNotASignal) {
  pid_t pid = fork();
  if (pid == 0) {
    // Standard output read-only: every write fails with EBADF.
    int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    execl(binaryPath().c_str(), "tovi", samplePicture().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace tovi::testing
