// The viewer under conditions that once broke it, from the real binary on
// a pseudo-terminal: a signal while the first picture is written, a pipe
// that keeps the first picture waiting, keys that arrive together or split,
// a neighbour that takes minutes to draw, pictures one pixel thin or of a
// gigabyte, and a file that changes while it is zoomed into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "e2e/viewer_screen.h"
#include "encoding/png_encoder.h"
#include "image/image.h"
#include "support/flat_png.h"
#include "support/pictures.h"
#include "support/sanitizers.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

const std::string clearFromTop = "\x1b[1;0H\x1b[J";
const std::string blankScreen = "\x1b[2J\x1b[H";
const std::string helpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit\x1b[0m\n";
const std::string zoomedHelpEnd = "pan | ESC/Ctrl+C: quit\x1b[0m\n";
const std::string stringTerminator = "\x1b\\";

void writePng(const std::string& path, const Image& img) {
  const PngBytes png = encodePng(img);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A gradient: shows a thin picture's every pixel differently.
void writeGradient(const std::string& path, int w, int h) {
  writePng(path, makePicture(w, h, [&](int x, int y) {
             return Rgba{static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1)),
                         static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1)), 90, 255};
           }));
}

// Noise: a frame of megabytes in either pixel protocol, far more than a
// terminal holds unread.
void writeNoise(const std::string& path, int w, int h) {
  std::mt19937 random(7);
  writePng(path, makePicture(w, h, [&](int, int) {
             const auto v = random();
             return Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), 255};
           }));
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A drawing that takes librsvg minutes: thousands of octaves of
// turbulence for every pixel.
const std::string slowDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\"><filter id=\"f\">"
    "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"50000\"/></filter>"
    "<rect width=\"400\" height=\"300\" filter=\"url(#f)\"/></svg>";

bool drawingsDecode(ScratchDir& dir) {
  const std::string svg = dir.file("probe.svg");
  writeText(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
            "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>");
  return runTovi({"--mode", "ascii", "--width", "4", svg}).status == 0;
}

bool sameAttributes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Waits until the viewer reads keys in full raw mode: before, while the
// first picture is drawn, Ctrl+C is still the terminal's interrupt.
bool waitForKeyLoop(PtySession& session) {
  if (!session.waitForRawMode()) return false;
  for (int i = 0; i < 3000; ++i) {
    if ((session.attributes().c_lflag & ISIG) == 0) return true;
    (void)session.waitForOutput(std::string(1, '\0'), session.output().size(), 10);  // a pause
  }
  return false;
}

// --- The first picture --------------------------------------------------------

// The first picture is written before the key loop starts. A signal that
// ends the viewer while the terminal has not read it all (a slow link, a
// window in the background) ends the escape string the picture is in, then
// erases the screen and puts the terminal back, as later frames do; else
// the terminal would take everything after as picture data. A Ctrl+C typed
// is the same signal, from the terminal.
TEST(ViewerFirstFrame, ASignalWhileItIsWrittenClosesItAndRestoresTheTerminal) {
  ScratchDir dir("tovi-e2e-robust");
  writeNoise(dir.file("noise.png"), 300, 200);
  writeGradient(dir.file("next.png"), 20, 10);
  struct Delivery {
    const char* name;
    int sig;
    bool typed;
  };
  const Delivery deliveries[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGINT from kill", SIGINT, false},
      {"Ctrl+C typed", SIGINT, true},
  };
  for (const char* mode : {"sixel", "tgp"}) {
    for (const Delivery& d : deliveries) {
      SCOPED_TRACE(std::string(mode) + ", " + d.name);
      PtySessionOptions o =
          viewer({"--mode", mode, dir.file("noise.png"), dir.file("next.png")});
      o.columns = 200;
      o.rows = 60;
      o.postProcessOutput = true;
      PtySession session(o);
      const termios before = session.initialAttributes();
      // Nobody reads the terminal: the picture's write stops part-way.
      ASSERT_TRUE(session.waitUntilBlockedInWrite());
      if (d.typed) {
        session.type("\x03");
        ASSERT_TRUE(session.waitUntilEndedUnread());
      } else {
        session.sendSignal(d.sig);
      }
      EXPECT_EQ(session.waitForExit(), -1);
      EXPECT_EQ(session.terminationSignal(), d.sig) << strsignal(session.terminationSignal());
      const std::string& out = session.output();
      EXPECT_TRUE(out.ends_with(stringTerminator + blankScreen))
          << out.substr(out.size() > 40 ? out.size() - 40 : 0);
      // Cut short: no status line came.
      EXPECT_EQ(out.find(" | 1/2"), std::string::npos);
      EXPECT_TRUE(sameAttributes(session.attributes(), before));
    }
  }
}

// A first file that keeps the viewer waiting (a FIFO nobody writes, or
// standard input from a pipe that has given nothing yet) gives way to a
// key, as a later one does, and the key is not echoed onto the screen: the
// wait ends with its one-line error and the key then quits.
TEST(ViewerFirstFrame, APipeFirstGivesWayToAKeyThatIsNotEchoed) {
  ScratchDir dir("tovi-e2e-robust");
  writeGradient(dir.file("a.png"), 20, 10);
  const std::string fifo = dir.file("f.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool throughStdin;  // the FIFO as standard input, named /dev/stdin
    const char* key;
  };
  const Case cases[] = {
      {"FIFO named, q", false, "q"},
      {"FIFO named, Escape", false, "\x1b"},
      {"/dev/stdin a pipe, q", true, "q"},
      {"/dev/stdin a pipe, Escape", true, "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySessionOptions o = viewer({"--mode", "rgb", fifo, dir.file("a.png")});
    int writer = -1;
    if (c.throughStdin) {
      o.program = "/bin/sh";
      o.args = {"-c", "exec \"$0\" --interactive --mode rgb /dev/stdin \"$1\" < \"$2\"",
                binaryPath(), dir.file("a.png"), fifo};
    }
    PtySession session(o);
    if (c.throughStdin) {
      // A writer that writes nothing: the shell's open returns, and the
      // viewer reads standard input.
      for (int i = 0; i < 3000 && writer < 0; ++i) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) ::usleep(10 * 1000);
      }
      ASSERT_GE(writer, 0);
    }
    // Keys are taken, unechoed, while the first picture is still awaited.
    ASSERT_TRUE(session.waitForRawMode());
    session.type(c.key);
    EXPECT_EQ(session.waitForExit(), 0);
    const std::string shown = c.throughStdin ? "/dev/stdin" : fifo;
    EXPECT_EQ(session.output(), clearFromTop + "Error: read " + shown +
                                    ": nothing came before a key was pressed\n" + blankScreen);
    if (writer >= 0) ::close(writer);
  }
}

// --- Keys -----------------------------------------------------------------------

// Keys typed while a picture was drawn come in one read. A quit among them
// is never lost; the other keys act as before, the first one counting.
// An arrow whose ESC came in a read of its own (a slow link) is the arrow.
TEST(ViewerKeys, AQuitAnywhereInAReadQuitsAndASplitArrowIsAnArrow) {
  ScratchDir dir("tovi-e2e-robust");
  writeGradient(dir.file("a.png"), 20, 10);
  writeGradient(dir.file("b.png"), 30, 10);
  const std::string first = "a.png | 20x10 | RGB | 1/2";
  const std::string second = "b.png | 30x10 | RGB | 2/2";
  for (const char* keys : {"nq", "nn\x03", "\x1b[CQ", "+q"}) {
    SCOPED_TRACE(keys);
    PtySession session(viewer({"--mode", "rgb", dir.file("a.png"), dir.file("b.png")}));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(waitForKeyLoop(session));
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(keys));
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(session.outputFrom(mark), blankScreen);
  }

  PtySession session(viewer({"--mode", "rgb", dir.file("a.png"), dir.file("b.png")}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(waitForKeyLoop(session));
  std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("\x1b"));  // taken alone; the rest follows at once
  session.type("[C");
  ASSERT_TRUE(session.waitForOutput(second, mark));
  ASSERT_TRUE(session.waitForOutput(helpText, session.output().find(second, mark)));
  mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("\x1b"));
  session.type("[D");
  ASSERT_TRUE(session.waitForOutput(first, mark));
  ASSERT_TRUE(session.waitForOutput(helpText, session.output().find(first, mark)));
  mark = session.output().size();
  // Escape alone still quits.
  ASSERT_TRUE(session.sendKeys("\x1b"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.outputFrom(mark), blankScreen);
}

// --- A neighbour that takes minutes ---------------------------------------------

// While the picture next door is being made ahead (here a drawing that
// would take minutes), a key acts at once: quitting does not wait for it,
// zooming draws the zoomed picture, a new window size draws the picture
// again, and a step to it waits for it only until the next key. Every case
// ends well within the time the neighbour needs.
TEST(ViewerSlowNeighbour, KeysAndResizesActWithoutWaitingForIt) {
  ScratchDir dir("tovi-e2e-robust");
  if (!drawingsDecode(dir)) GTEST_SKIP() << "no SVG support";
  writeGradient(dir.file("quad.png"), 40, 20);
  writeText(dir.file("turb.svg"), slowDrawing);
  enum class Act { quit, zoom, resize, step };
  for (const Act act : {Act::quit, Act::zoom, Act::resize, Act::step}) {
    SCOPED_TRACE(static_cast<int>(act));
    PtySession session(
        viewer({"--mode", "sixel", dir.file("quad.png"), dir.file("turb.svg")}));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(waitForKeyLoop(session));
    // The worker started on the drawing when the first frame was done.
    std::size_t mark = session.output().size();
    if (act == Act::zoom) {
      ASSERT_TRUE(session.sendKeys("+"));
      EXPECT_TRUE(session.waitForOutput("quad.png | 40x20 | SIXEL | 1/2 | 150%", mark));
      EXPECT_TRUE(session.waitForOutput(zoomedHelpEnd, mark));
    } else if (act == Act::resize) {
      // 60 x 20 cells: 600 x 300 pixels, status on row 300 / 20 + 3.
      session.resize(60, 20);
      EXPECT_TRUE(session.waitForOutput("\x1b[18H\x1b[7mquad.png | 40x20 | SIXEL | 1/2", mark));
      EXPECT_TRUE(session.waitForOutput(helpText, mark));
    } else if (act == Act::step) {
      ASSERT_TRUE(session.sendKeys("n"));
    }
    mark = session.output().size();
    ASSERT_TRUE(session.sendKeys("q"));
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(session.outputFrom(mark), blankScreen);
  }
}

// The picture the viewer is to show takes minutes to draw: the first
// picture, or one a new window size needs again (not made ahead for it).
// A key acts at once: a quit ends the viewer before the picture is done,
// a step shows the next one. None of the slow picture ever reaches the
// screen. (A step back after the resize would wait: the drawing made
// ahead and the one given up are the two frames made at once.)
TEST(ViewerSlowFrame, KeysActWhileThePictureToShowIsMade) {
  ScratchDir dir("tovi-e2e-robust");
  if (!drawingsDecode(dir)) GTEST_SKIP() << "no SVG support";
  writeGradient(dir.file("quad.png"), 40, 20);
  writeText(dir.file("turb.svg"), slowDrawing);
  enum class How { first, afterResize };
  const struct {
    const char* name;
    How how;
    const char* key;
    const char* mode;
  } cases[] = {
      {"first picture, q", How::first, "q", "sixel"},
      {"first picture, Escape", How::first, "\x1b", "tgp"},
      {"first picture, a step on", How::first, "n", "rgb"},
      {"redrawn for a new size, q", How::afterResize, "q", "sixel"},
      {"redrawn for a new size, Escape", How::afterResize, "\x1b", "tgp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files = {dir.file("turb.svg"), dir.file("quad.png")};
    if (c.how == How::afterResize) std::swap(files[0], files[1]);
    PtySessionOptions o = viewer({"--mode", c.mode, files[0], files[1]});
    PtySession session(o);
    if (c.how == How::afterResize) {
      ASSERT_TRUE(session.waitForOutput(helpText));
      ASSERT_TRUE(waitForKeyLoop(session));
      // On to the drawing being made ahead, then a size it was not made for.
      ASSERT_TRUE(session.sendKeys("n"));
      session.resize(60, 20);
    } else {
      ASSERT_TRUE(session.waitForRawMode());
    }
    ASSERT_TRUE(session.waitForOutput(clearFromTop));
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(c.key));
    if (std::string_view(c.key) == "n") {
      EXPECT_TRUE(session.waitForOutput("quad.png | 40x20 | RGB", mark));
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      ASSERT_TRUE(waitForKeyLoop(session));
      ASSERT_TRUE(session.sendKeys("q"));
    }
    EXPECT_EQ(session.waitForExit(), 0);
    const std::string& out = session.output();
    EXPECT_TRUE(out.ends_with(blankScreen)) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    EXPECT_EQ(out.find("turb.svg |"), std::string::npos);
  }
}

// Whether `bytes` stop inside a Kitty picture sent in chunks (the last
// chunk's keys end with m=1), checked at every erase of a new frame.
bool kittyLeftOpenAtAnErase(const std::string& bytes) {
  bool open = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t apc = bytes.find("\x1b_G", at);
    const std::size_t erase = bytes.find(clearFromTop, at);
    if (erase != std::string::npos && (apc == std::string::npos || erase < apc)) {
      if (open) return true;
      at = erase + clearFromTop.size();
      continue;
    }
    if (apc == std::string::npos) break;
    const std::size_t keysEnd = bytes.find(';', apc);
    if (keysEnd == std::string::npos) break;
    const std::string keys = bytes.substr(apc, keysEnd - apc);
    if (keys.ends_with("m=1")) open = true;
    if (keys.ends_with("m=0")) open = false;
    at = keysEnd;
  }
  return false;
}

// A 5000 x 5000 JPEG of noise: its Kitty frame goes out for a good while
// as it is decoded.
bool writeNoisePhoto(const std::string& path) {
  return std::system(("convert -size 2500x2500 xc: +noise Random -resize 200% -quality 92 " + path)
                         .c_str()) == 0;
}

// The viewer in mode tgp on a window of 200 x 60 cells, 2000 x 1200 pixels.
PtySessionOptions bigKittyViewer(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"--mode", "tgp"};
  args.insert(args.end(), files.begin(), files.end());
  PtySessionOptions o = viewer(args);
  o.columns = 200;
  o.rows = 60;
  o.pixelWidth = 2000;
  o.pixelHeight = 1200;
  return o;
}

// A step while a photo's Kitty picture is still going out as the photo is
// decoded: the picture cut short is ended before the next frame, so the
// terminal does not read that frame into it.
TEST(ViewerSlowFrame, AStepDuringAStreamedKittyPictureEndsIt) {
  if (!haveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  ScratchDir dir("tovi-e2e-robust");
  const std::string photo = dir.file("photo.jpg");
  ASSERT_TRUE(writeNoisePhoto(photo));
  writeGradient(dir.file("next.png"), 40, 20);
  PtySession session(bigKittyViewer({photo, dir.file("next.png")}));
  ASSERT_TRUE(session.waitForOutput("\x1b_Ga=T,f=100,t=d,m=1;"));
  session.type("n");
  ASSERT_TRUE(session.waitForOutput("next.png | 40x20 | TGP | 2/2"));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(waitForKeyLoop(session));
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_FALSE(kittyLeftOpenAtAnErase(session.output()));
  if (session.output().find("photo.jpg |") == std::string::npos) {
    // Cut short, as meant: ended by an empty last chunk.
    EXPECT_NE(session.output().find("\x1b_Gm=0;\x1b\\"), std::string::npos);
  }
}

// A zoom typed while the picture is still going out (its last bytes may
// be on screen before the viewer knows the frame is whole) waits for it
// and then zooms it; it is not lost.
TEST(ViewerSlowFrame, AZoomTypedWhileThePictureIsMadeZoomsIt) {
  if (!haveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  ScratchDir dir("tovi-e2e-robust");
  const std::string photo = dir.file("photo.jpg");
  ASSERT_TRUE(writeNoisePhoto(photo));
  PtySession session(bigKittyViewer({photo}));
  ASSERT_TRUE(session.waitForOutput("\x1b_Ga=T,f=100,t=d,m=1;"));
  session.type("+");
  ASSERT_TRUE(session.waitForOutput(helpText));
  const std::size_t fitted = session.output().find(helpText);
  ASSERT_TRUE(session.waitForOutput(zoomedHelpEnd, fitted));
  EXPECT_NE(session.outputFrom(fitted).find("| 150%"), std::string::npos);
  ASSERT_TRUE(waitForKeyLoop(session));
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
}

// --- Sizes ------------------------------------------------------------------------

// A picture one or a few pixels thin keeps a side of one pixel when fitted
// to the terminal: drawn, as the single picture draws it, not refused.
TEST(ViewerPixelModes, ThinPicturesAreDrawn) {
  ScratchDir dir("tovi-e2e-robust");
  struct Thin {
    int w, h;
    const char* raster;  // the Sixel raster attributes: the drawn size
  };
  const Thin thin[] = {
      {5000, 1, "\"1;1;800;1"},  {1, 5000, "\"1;1;1;420"},  {10000, 3, "\"1;1;800;1"},
      {2, 10000, "\"1;1;1;420"}, {16384, 1, "\"1;1;800;1"},
  };
  for (const Thin& t : thin) {
    const std::string size = std::to_string(t.w) + "x" + std::to_string(t.h);
    const std::string file = dir.file("s_" + size + ".png");
    writeGradient(file, t.w, t.h);
    for (const char* mode : {"sixel", "tgp"}) {
      SCOPED_TRACE(size + " " + mode);
      PtySession session(viewer({"--mode", mode, file}));
      const std::string label = std::string(mode) == "sixel" ? "SIXEL" : "TGP";
      ASSERT_TRUE(session.waitForOutput("s_" + size + ".png | " + size + " | " + label + " | 1/1"));
      ASSERT_TRUE(session.waitForOutput(helpText));
      EXPECT_EQ(session.output().find("Error"), std::string::npos);
      if (label == "SIXEL") {
        EXPECT_NE(session.output().find(t.raster), std::string::npos);
      }
      ASSERT_TRUE(waitForKeyLoop(session));
      ASSERT_TRUE(session.sendKeys("q"));
      EXPECT_EQ(session.waitForExit(), 0);
    }
  }
}

// Zooming into a gigabyte picture: the part in view at full resolution
// would not fit beside it, so it is taken at the detail the view can show.
TEST(ViewerHugeZoom, ZoomsWithinWhatFits) {
  if (sanitizedBuild) GTEST_SKIP() << "a gigabyte of pixels under the sanitizers";
  ScratchDir dir("tovi-e2e-robust");
  const std::string file = dir.file("big.png");
  writeFlatPng(file, 16384, 16384);
  PtySession session(viewer({"--mode", "sixel", file}));
  ASSERT_TRUE(session.waitForOutput(helpText, 0, 300000));
  ASSERT_TRUE(waitForKeyLoop(session));
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+", 300000));
  // The first line feed ends the status line, or the error in its place.
  ASSERT_TRUE(session.waitForOutput("\n", mark, 300000));
  const std::string zoomed = session.outputFrom(mark);
  EXPECT_EQ(zoomed.find("Error"), std::string::npos) << zoomed.substr(0, 200);
  EXPECT_NE(zoomed.find("big.png | 16384x16384 | SIXEL | 1/1 | 150%"), std::string::npos);
  // The flat grey, as sixel colour 128/255 of 100.
  EXPECT_NE(zoomed.find(";2;50;50;50"), std::string::npos) << zoomed.substr(0, 200);
  ASSERT_TRUE(session.waitForOutput(zoomedHelpEnd, mark));
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
}

// --- A file that changes -----------------------------------------------------------

// Zoomed in, a key that needs the picture again reads the file again when
// it has changed: the new picture is shown, and a file that no longer
// decodes gives the error line a broken file gives.
TEST(ViewerZoom, AChangedFileIsReadAgainOrItsErrorShown) {
  ScratchDir dir("tovi-e2e-robust");
  const std::string file = dir.file("a.png");
  writeGradient(file, 40, 20);
  PtySession session(viewer({"--mode", "rgb", file}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(waitForKeyLoop(session));
  std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+"));
  ASSERT_TRUE(session.waitForOutput("a.png | 40x20 | RGB | 1/1 | 150%", mark));
  ASSERT_TRUE(session.waitForOutput(zoomedHelpEnd, mark));

  // Replaced by another picture, as an editor saves.
  writeGradient(dir.file("new.png"), 60, 40);
  std::filesystem::rename(dir.file("new.png"), file);
  mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+"));
  EXPECT_TRUE(session.waitForOutput("a.png | 60x40 | RGB | 1/1 | 200%", mark));
  ASSERT_TRUE(session.waitForOutput(zoomedHelpEnd, mark));

  // Cut short: a pan reads it again and shows why it fails.
  std::filesystem::resize_file(file, 100);
  mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("l"));
  ASSERT_TRUE(session.waitForOutput("\n", mark));
  const std::string failed = session.outputFrom(mark);
  EXPECT_TRUE(failed.starts_with(clearFromTop + "Error: ")) << failed;
  EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1) << failed;

  mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.outputFrom(mark), blankScreen);
}

}  // namespace
}  // namespace tovi::testing
