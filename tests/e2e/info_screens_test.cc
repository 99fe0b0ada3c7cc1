// The version banner and the donation screen from the real binary: the
// exact banner on a terminal and on a pipe, the year from the clock, and the
// QR picture checked by independent tools (python's base64 for the payload,
// ImageMagick for its size, zbarimg to read the code back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "e2e/run_binary.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

std::string bannerFor(int year) {
  return "TOVI, v1.3.5 | https://tovi.example.org/project\n"
         "Copyright (c) " + std::to_string(year) + " the tovi team (@tovi)\n\n";
}

// The year as the child sees it: the tests hand it TZ=UTC0.
int utcYear() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  return t.tm_year + 1900;
}

TEST(InfoScreens, BannerIsExactOnATerminalAndOnAPipe) {
  const std::vector<std::vector<std::string>> forms = {{"--version"}, {"-v"}, {"version"}, {}};
  for (bool onPty : {false, true}) {
    for (const auto& args : forms) {
      RunOptions o;
      o.args = args;
      o.env = {{"TZ", "UTC0"}};
      o.stdoutOnPty = onPty;
      const int before = utcYear();
      RunResult r = runTovi(o);
      const int after = utcYear();
      const std::string shown = args.empty() ? "(none)" : args[0];
      ASSERT_EQ(r.status, 0) << shown << " " << r.err;
      EXPECT_EQ(r.err, "");
      // A run that crosses midnight on New Year's Eve may name either year.
      const std::string expected = bannerFor(r.out.rfind(bannerFor(after), 0) == 0 ? after : before);
      if (args.empty()) {
        // No picture named: the banner, then the help screen.
        EXPECT_EQ(r.out.rfind(expected + "Usage:\n", 0), 0u) << shown << " pty " << onPty << "\n" << r.out;
      } else {
        EXPECT_EQ(r.out, expected) << shown << " pty " << onPty;
      }
    }
  }
}

TEST(InfoScreens, BannerYearFollowsTheClock) {
  if (!haveProgram("faketime")) GTEST_SKIP() << "faketime is not installed (scripts/setup installs it)";
  for (const char* when : {"2031-06-01 12:00:00", "1999-12-31 23:00:00"}) {
    int status = -1;
    // A sanitizer runtime wants to come first; libfaketime is preloaded.
    const std::string out =
        captureCommand(std::string("TZ=UTC0 ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                                   "faketime '") + when + "' " + binaryPath() + " --version",
                       &status);
    EXPECT_EQ(status, 0) << when;
    EXPECT_EQ(out, bannerFor(std::stoi(when))) << when;
  }
}

#if TOVI_QR_EMBEDDED

const std::string caption = "\nScan to support TOVI!\nhttps://tovi.example.org/donate\n\n";

// What the screen's picture is, by tools other than ours. The escape is
// taken apart strictly: iTerm2's single OSC 1337 naming qr.png, or Kitty
// chunks of 4096 characters, all but the last flagged m=1.
struct QrPicture {
  std::string size;  // "405x405", from ImageMagick
  std::string code;  // what zbarimg reads
};

constexpr const char* payloadFromEscape = R"PY(
import base64, re, sys
data = open(sys.argv[1], 'rb').read()
if sys.argv[3] == 'iterm':
    m = re.fullmatch(rb'\x1b\]1337;File=name=qr\.png;width=auto;height=auto;inline=1:([A-Za-z0-9+/=]+)\x07\n', data)
    payload = m.group(1)
else:
    m = re.fullmatch(rb'((?:\x1b_G[^;]*;[A-Za-z0-9+/=]*\x1b\\)+)\n', data)
    chunks = re.findall(rb'\x1b_G([^;]*);([A-Za-z0-9+/=]*)\x1b\\', m.group(1))
    assert chunks[0][0] == b'a=T,f=100,t=d,m=' + (b'1' if len(chunks) > 1 else b'0')
    for i, (keys, body) in enumerate(chunks[1:], 1):
        assert keys == (b'm=1' if i < len(chunks) - 1 else b'm=0'), keys
    assert all(len(body) == 4096 for _, body in chunks[:-1])
    assert 0 < len(chunks[-1][1]) <= 4096
    payload = b''.join(body for _, body in chunks)
png = base64.b64decode(payload, validate=True)
assert png[:8] == b'\x89PNG\r\n\x1a\n'
open(sys.argv[2], 'wb').write(png)
)PY";

QrPicture readQrPicture(const std::string& image, bool iterm) {
  const std::string dir = ::testing::TempDir() + "info_screens_" + std::to_string(::getpid()) + "_";
  const std::string script = dir + "payload.py", captured = dir + "escape.bin", png = dir + "qr.png";
  std::ofstream(script) << payloadFromEscape;
  std::ofstream(captured, std::ios::binary) << image;
  QrPicture p;
  const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  int status = -1;
  captureCommand(python + " " + script + " " + captured + " " + png + (iterm ? " iterm" : " kitty"), &status);
  if (status == 0) {
    p.size = captureCommand("identify -format '%wx%h' " + png);
    p.code = captureCommand("zbarimg -q --raw " + png + " 2>/dev/null");
  }
  std::remove(script.c_str());
  std::remove(captured.c_str());
  std::remove(png.c_str());
  return p;
}

TEST(InfoScreens, DonationScreenShowsAScannableCodeForEachTerminal) {
  for (const char* tool : {"identify", "zbarimg"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  struct Case {
    std::map<std::string, std::string> env;
    bool iterm;
  } cases[] = {
      {{}, false},
      {{{"TERM_PROGRAM", ""}}, false},
      {{{"TERM_PROGRAM", "WezTerm"}}, false},
      {{{"TERM_PROGRAM", "iterm.app"}}, false},  // only iTerm2's own spelling counts
      {{{"TERM_PROGRAM", "iTerm.app"}}, true},
  };
  for (const Case& c : cases) {
    const std::string shown = c.env.empty() ? "(unset)" : c.env.begin()->second;
    RunResult r = runTovi({"--qr"}, c.env);
    ASSERT_EQ(r.status, 0) << shown << " " << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_GT(r.out.size(), caption.size());
    ASSERT_EQ(r.out.substr(r.out.size() - caption.size()), caption) << shown;
    const QrPicture p = readQrPicture(r.out.substr(0, r.out.size() - caption.size()), c.iterm);
    EXPECT_EQ(p.size, "405x405") << shown;
    EXPECT_EQ(p.code, "https://tovi.example.org/donate\n") << shown;
  }
}

#else

// A build without the picture: the address and the attribution block, with
// hyperlinks only on a terminal.
TEST(InfoScreens, DonationScreenWithoutAPicture) {
  for (bool onPty : {false, true}) {
    RunOptions o;
    o.args = {"--qr"};
    o.env = {{"TZ", "UTC0"}};
    o.stdoutOnPty = onPty;
    const RunResult r = runTovi(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string notice = "QR code is not available in this build.\n"
                               "To support TOVI, visit: https://tovi.example.org/donate\n\n";
    EXPECT_EQ(r.out.rfind(notice, 0), 0u) << r.out;
    const std::string closing = onPty ? "\x1b]8;;https://tovi.example.org\x1b\\TOVI.EXAMPLE.ORG\x1b]8;;\x1b\\\n"
                                      : " - https://tovi.example.org\n";
    EXPECT_EQ(r.out.find(closing), r.out.size() - closing.size()) << r.out;
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, onPty);
  }
}

#endif

TEST(InfoScreens, RunModePrecedence) {
  const std::string picture = dataPath("app/quad.png");
  const RunResult alone = runTovi({"--qr"});
  ASSERT_EQ(alone.status, 0);
  // The picture itself, or in a build without one the notice.
  ASSERT_EQ(alone.out.rfind(TOVI_QR_EMBEDDED ? "\x1b_Ga=T,f=100,t=d,m=1;" : "QR code is not available", 0), 0u);

  // The rendering options and picture arguments play no part on the
  // donation screen, and it goes before the interactive viewer.
  const std::vector<std::vector<std::string>> sameAsAlone = {
      {"--qr", "--mode", "ascii"},
      {"--qr", "--width", "20", "--height", "5"},
      {"--qr", picture},
      {"--qr", "--fit", "W", "--scale", "3", "--rotate", "90", "--invert", "--dither"},
      {"--interactive", "--qr", picture},
      {"-I", "--qr"},
  };
  for (const auto& args : sameAsAlone) {
    const RunResult r = runTovi(args);
    EXPECT_EQ(r.status, 0) << args[1];
    EXPECT_EQ(r.err, "") << args[1];
    EXPECT_TRUE(r.out == alone.out) << args[0] << " " << args[1];
  }

  // --version goes first of all; validation comes before the screen.
  const RunResult version = runTovi({"--qr", "--version", "-I", picture}, {{"TZ", "UTC0"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("TOVI, v1.3.5 | ", 0), 0u);
  EXPECT_EQ(version.out.find('\x1b'), std::string::npos);
  const RunResult invalid = runTovi({"--qr", "--mode", "bogus"});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.out, "");
  EXPECT_EQ(invalid.err, "Invalid mode: \"bogus\" (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)\n");
}

}  // namespace
}  // namespace tovi::testing
