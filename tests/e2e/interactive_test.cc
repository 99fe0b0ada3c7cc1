// The interactive viewer from the real binary on a pseudo-terminal: keys
// typed one read at a time (and two in one read), the exact bytes of every
// frame, and the terminal's attributes before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "image/image.h"
#include "support/pictures.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

const std::string clearFromTop = "\x1b[1;0H\x1b[J";
const std::string blankScreen = "\x1b[2J\x1b[H";
const std::string helpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit\x1b[0m\n";


// A picture of w x h with a different colour in every corner, so a turn or
// a mirror shows in the rendering.
Image cornerPicture(int w, int h) {
  return makePicture(w, h, [&](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                static_cast<std::uint8_t>(x < w / 2 ? 40 : 200), 255};
  });
}

void writePng(const std::string& path, const Image& img) {
  const PngBytes png = encodePng(img);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writePicture(const std::string& path, int w, int h) { writePng(path, cornerPicture(w, h)); }

std::string statusLine(int row, const std::string& name, int w, int h, const std::string& label,
                       int index, int count) {
  return "\r\x1b[" + std::to_string(row) + "H\x1b[7m" + name + " | " + std::to_string(w) + "x" +
         std::to_string(h) + " | " + label + " | " + std::to_string(index) + "/" +
         std::to_string(count) + "\x1b[0m\n";
}

std::string helpLine(int row, bool carriageReturn) {
  return std::string(carriageReturn ? "\r" : "") + "\x1b[" + std::to_string(row) + "H" + helpText;
}

const std::string zoomedHelpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | +/-/0: zoom | \xE2\x86\x91/\xE2\x86\x93/h/j/k/l: "
    "pan | ESC/Ctrl+C: quit\x1b[0m\n";

// The status line while zoomed in names the zoom after the place in the
// list, and the help line the keys that move the view.
std::string zoomedLines(int row, const std::string& name, int w, int h, const std::string& label,
                        int index, int count, int percent, bool carriageReturn) {
  std::string status = statusLine(row, name, w, h, label, index, count);
  status.insert(status.size() - 5, " | " + std::to_string(percent) + "%");
  return status + (carriageReturn ? "\r" : "") + "\x1b[" + std::to_string(row + 1) + "H" +
         zoomedHelpText;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

PtySessionOptions viewer(std::vector<std::string> args) {
  PtySessionOptions o;
  o.args = {"--interactive"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = {{"TERM", "xterm-256color"}};
  return o;
}

// Quits with q and checks the way out: a blank screen and nothing else
// after the last frame, status 0.
void quitAndCheck(PtySession& session) {
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.outputFrom(mark), blankScreen);
}

// --- Text modes --------------------------------------------------------------

struct TextCase {
  const char* mode;
  std::vector<std::string> extra;  // further options
  int picW, picH;
  int cols, rows;      // expected grid
  int shownW, shownH;  // size in the status line (after turning)
  const char* label;
};

class TextFrame : public ::testing::TestWithParam<TextCase> {};

// The cells must be byte for byte what the single-picture path renders for
// the same grid, each row opened by a carriage return, and the two lines
// under them at the rows the grid gives.
TEST_P(TextFrame, IsTheRendererOutputWithStatusAndHelpLines) {
  const TextCase& c = GetParam();
  ScratchDir dir("tovi-e2e-viewer");
  const std::string pic = dir.file("pic.png");
  writePicture(pic, c.picW, c.picH);

  std::vector<std::string> refArgs = {
      "--mode", c.mode, "--width", std::to_string(c.cols), "--height", std::to_string(c.rows)};
  refArgs.insert(refArgs.end(), c.extra.begin(), c.extra.end());
  refArgs.push_back(pic);
  const RunResult ref = runTovi(refArgs);
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::vector<std::string> cells = splitLines(ref.out);
  ASSERT_EQ(static_cast<int>(cells.size()), c.rows);

  std::string expected = clearFromTop + "\x1b[1;0H";
  for (const std::string& row : cells) expected += "\r" + row + "\n";
  const int lines = static_cast<int>(cells.size());
  expected += statusLine(lines + 1, "pic.png", c.shownW, c.shownH, c.label, 1, 1);
  expected += helpLine(lines + 2, true);

  std::vector<std::string> args = {"--mode", c.mode};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(pic);
  PtySession session(viewer(args));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), expected);
  quitAndCheck(session);
}

// 80 x 24 terminal, four rows kept free: 20 rows for the picture.
INSTANTIATE_TEST_SUITE_P(
    Viewer, TextFrame,
    ::testing::Values(
        // 80 wide would need 25 rows: limited by height, 2 x 160 x 20 / 100 = 64.
        TextCase{"rgb", {}, 160, 100, 64, 20, 160, 100, "RGB"},
        // A wide picture fills the width: (60 x 80 / 300) / 2 = 8 rows.
        TextCase{"256", {}, 300, 60, 80, 8, 300, 60, "256"},
        // --width alone: (100 x 30 / 160) / 2 = 9 rows.
        TextCase{"ascii", {"--width", "30"}, 160, 100, 30, 9, 160, 100, "ASCII"},
        // Turned once, by the renderer; sized and reported as 100 x 160:
        // 2 x 100 x 20 / 160 = 25 cells wide.
        TextCase{"grayscale", {"--rotate", "90"}, 160, 100, 25, 20, 100, 160, "GRAYSCALE"},
        TextCase{"rgb", {"--invert", "--dither"}, 160, 100, 64, 20, 160, 100, "RGB"}),
    [](const auto& info) {
      return std::string(info.param.mode == std::string("256") ? "palette" : info.param.mode) +
             std::to_string(info.index);
    });

// --- Pixel modes -------------------------------------------------------------

// Width and height from the IHDR of the PNG inside the Kitty chunks.
std::pair<int, int> kittyPictureSize(const std::string& frame) {
  std::string payload;
  for (std::size_t at = frame.find("\x1b_G"); at != std::string::npos;
       at = frame.find("\x1b_G", at + 1)) {
    if (frame.compare(at, 6, "\x1b_Ga=d") == 0) continue;  // the delete before the picture
    const std::size_t semi = frame.find(';', at);
    const std::size_t end = frame.find("\x1b\\", semi);
    payload += frame.substr(semi + 1, end - semi - 1);
  }
  const auto png = base64Decode(payload);
  if (!png || png->size() < 24) return {-1, -1};
  auto be32 = [&](std::size_t i) {
    return static_cast<int>((*png)[i] << 24 | (*png)[i + 1] << 16 | (*png)[i + 2] << 8 |
                            (*png)[i + 3]);
  };
  return {be32(16), be32(20)};
}

struct PixelCase {
  const char* name;
  const char* mode;
  std::vector<std::string> extra;
  int picW, picH;
  int shownW, shownH;      // size in the status line (after turning)
  int displayW, displayH;  // pixels, cells of 10 x 20
  int statusRow;           // displayH / cell height + 3
  const char* file = "shot.png";  // a .jpg is made from the PNG by ImageMagick
  // The 80 x 24 window in pixels, as the terminal reports it (0 x 0: not
  // reported, cells of 10 x 20).
  int pixelWidth = 0, pixelHeight = 0;
  std::map<std::string, std::string> env = {};
};

class PixelFrame : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelFrame, PutsStatusAndHelpUnderThePicture) {
  const PixelCase& c = GetParam();
  ScratchDir dir("tovi-e2e-viewer");
  const std::string pic = dir.file(c.file);
  if (std::string_view(c.file).ends_with(".jpg")) {
    const std::string png = dir.file("source.png");
    writePicture(png, c.picW, c.picH);
    ASSERT_EQ(std::system(("convert " + png + " -quality 90 " + pic + " && rm " + png).c_str()), 0);
  } else {
    writePicture(pic, c.picW, c.picH);
  }
  std::vector<std::string> args = {"--mode", c.mode};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(pic);
  PtySessionOptions options = viewer(args);
  options.pixelWidth = c.pixelWidth;
  options.pixelHeight = c.pixelHeight;
  for (const auto& [k, v] : c.env) options.env[k] = v;
  PtySession session(options);
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());

  const std::string& frame = session.output();
  const bool kitty = c.mode == std::string("tgp");
  const std::string tail =
      statusLine(c.statusRow, c.file, c.shownW, c.shownH, kitty ? "TGP" : "SIXEL", 1, 1) +
      helpLine(c.statusRow + 1, false);
  ASSERT_TRUE(frame.starts_with(clearFromTop));
  ASSERT_TRUE(frame.ends_with(tail)) << frame.substr(frame.size() > 200 ? frame.size() - 200 : 0);
  const std::string picture =
      frame.substr(clearFromTop.size(), frame.size() - clearFromTop.size() - tail.size());
  if (kitty) {
    // The last frame's picture is deleted first: erasing the screen leaves
    // Kitty pictures in place.
    EXPECT_TRUE(picture.starts_with("\x1b_Ga=d\x1b\\\x1b_Ga=T,f=100,t=d,m="));
    EXPECT_TRUE(picture.ends_with("\x1b\\\n"));
    EXPECT_EQ(kittyPictureSize(picture), std::make_pair(c.displayW, c.displayH));
  } else {
    const std::string header =
        "\x1bP0;0;8q\"1;1;" + std::to_string(c.displayW) + ";" + std::to_string(c.displayH);
    EXPECT_TRUE(picture.starts_with(header)) << picture.substr(0, 40);
    EXPECT_EQ(frame.find("\x1b_G"), std::string::npos);
    EXPECT_TRUE(picture.ends_with("\x1b\\"));  // no line feed after the stream
  }
  quitAndCheck(session);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, PixelFrame,
    ::testing::Values(
        // 800 wide gives 400 high, within (24 - 3) x 20 = 420.
        PixelCase{"KittyFitsWidth", "tgp", {}, 200, 100, 200, 100, 800, 400, 23},
        // Too tall for the width: 420 high, round(420 x 100 / 300) = 140 wide.
        // The status line lands on the last row, the help line one below.
        PixelCase{"KittyFillsHeight", "tgp", {}, 100, 300, 100, 300, 140, 420, 24},
        // --width counts pixels here.
        PixelCase{"KittyWidthInPixels", "tgp", {"--width", "80"}, 200, 100, 200, 100, 80, 40, 5},
        PixelCase{"KittyScaled", "tgp", {"--scale", "0.5"}, 200, 100, 200, 100, 400, 200, 13},
        // A JPEG is sent while it is decoded (from its 1/2 decode here).
        PixelCase{"KittyStreamedJpeg", "tgp", {}, 3200, 1600, 3200, 1600, 800, 400, 23, "shot.jpg"},
        PixelCase{"Sixel", "sixel", {}, 200, 100, 200, 100, 800, 400, 23},
        PixelCase{"SixelTurned", "sixel", {"--rotate", "270"}, 100, 200, 200, 100, 800, 400, 23},
        // The terminal reports its cells: 8 x 17 (644 x 412 with a border
        // of 2), so 640 wide, 320 high, on 18 + 1 rows; the status line
        // under them, both lines on screen. With the terminal's own cells
        // five rows stay free, so that the help line's line feed never
        // scrolls the picture's top away: at 16 x 34, (24 - 5) x 34 = 646
        // high at most, round(646 x 100 / 300) = 215 wide, status on row
        // 646 / 34 + 3 = 22 and the help line's feed on row 24.
        PixelCase{"SixelReportedSmallCells", "sixel", {}, 200, 100, 200, 100, 640, 320, 21, "shot.png",
                  644, 412},
        PixelCase{"KittyReportedLargeCells", "tgp", {}, 100, 300, 100, 300, 215, 646, 22, "shot.png",
                  1280, 816},
        // Cells of 10 x 20 reported: the same five rows, (24 - 5) x 20 = 380.
        PixelCase{"KittyReportedDefaultCells", "tgp", {}, 100, 300, 100, 300, 127, 380, 22, "shot.png",
                  800, 480},
        // TOVI_CELL_HEIGHT still wins over the report: 12 x 20, the width
        // from the report, so the rows kept free are the terminal's five.
        // (A window under 1000 pixels: wider, the terminal is asked first
        // how large it draws Sixel.)
        PixelCase{"SixelReportOverridden", "sixel", {}, 100, 300, 100, 300, 127, 380, 22, "shot.png",
                  960, 816, {{"TOVI_CELL_HEIGHT", "20"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Viewer, KittyIsUsedEvenUnderITerm) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 40, 20);
  PtySessionOptions o = viewer({"--mode", "tgp", dir.file("a.png")});
  o.env["TERM_PROGRAM"] = "iTerm.app";
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  EXPECT_NE(session.output().find("\x1b_Ga=T,f=100,t=d,m="), std::string::npos);
  EXPECT_EQ(session.output().find("\x1b]1337;"), std::string::npos);
  ASSERT_TRUE(session.waitForRawMode());
  quitAndCheck(session);
}

TEST(Viewer, SixelRefusalReplacesEveryPictureAndKeysStillPage) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 40, 20);
  writePicture(dir.file("b.png"), 40, 20);
  PtySessionOptions o = viewer({"--mode", "sixel", dir.path()});
  o.env["TERM_PROGRAM"] = "Apple_Terminal";
  PtySession session(o);
  const std::string refusal =
      clearFromTop + "\x1b[7mSixel not supported by this terminal (Apple_Terminal)\x1b[0m\n";
  ASSERT_TRUE(session.waitForOutput("\x1b[0m\n"));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), refusal);
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput("\x1b[0m\n", mark));
  EXPECT_EQ(session.outputFrom(mark), refusal);
  quitAndCheck(session);
}

// --- Listing and paging ------------------------------------------------------

// Names are shown in byte order, directories and other extensions left out,
// hidden names kept; one step per read, none past either end.
TEST(Viewer, PagesThroughTheDirectoryInByteOrder) {
  ScratchDir dir("tovi-e2e-viewer");
  for (const char* name : {"b.PNG", "a.jpg", "Z.png", ".hidden.png", ".png", "photo.JPEG"}) {
    writePicture(dir.file(name), 24, 12);  // the content, not the name, picks the decoder
  }
  writePicture(dir.file("archive.png.gz"), 24, 12);
  writePicture(dir.file("notes.txt"), 24, 12);
  std::filesystem::create_directory(dir.file("sub.png"));
  const std::vector<std::string> order = {".hidden.png", ".png",  "Z.png",
                                          "a.jpg",       "b.PNG", "photo.JPEG"};
  const int count = static_cast<int>(order.size());

  // 24 x 12 in 80 columns: (12 x 80 / 24) / 2 = 20 rows, status on row 21.
  PtySession session(viewer({"--mode", "256", dir.path() + "//"}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_NE(session.output().find(statusLine(21, order[0], 24, 12, "256", 1, count)),
            std::string::npos);

  struct Step {
    const char* keys;
    int shown;  // 1-based position drawn, 0 for no output at all
  };
  const Step steps[] = {
      {"\x1b[D", 0},                              // Left on the first picture
      {"p", 0},      {"\x1b[C", 2},               // Right
      {"n", 3},      {"N", 4},      {"\x0e", 5},  // Ctrl+N
      {"nn", 6},                                  // two keys in one read: one step
      {"\x1b[C", 0},                              // Right on the last picture
      {"n", 0},      {"\x1b[A", 0},               // Up, Down: ignored
      {"\x1b[B", 0}, {"\x1bOD", 0},               // application-cursor Left: ignored
      {"\x1bp", 0},                               // Alt+p: ignored
      {"x", 0},      {"\x1b[D", 5},               // Left
      {"P", 4},      {"\x10", 3},                 // Ctrl+P
      {"p", 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(std::string(step.keys)));
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(step.keys));
    if (step.shown == 0) continue;  // checked by the next frame starting right at mark
    ASSERT_TRUE(session.waitForOutput(helpText, mark));
    const std::string frame = session.outputFrom(mark);
    EXPECT_TRUE(frame.starts_with(clearFromTop));
    EXPECT_EQ(countOf(frame, clearFromTop), 1u);
    EXPECT_TRUE(
        frame.ends_with(statusLine(21, order[step.shown - 1], 24, 12, "256", step.shown, count) +
                        helpLine(22, true)));
  }
  quitAndCheck(session);
}

// Pictures of every format the decoders know are shown, told by their
// content, whether named one by one or found in a folder: the folder lists
// .avif, .heic, .heif, .jxl, .svg and .svgz (in any case) beside the older
// extensions, and leaves TIFF out.
TEST(Viewer, ShowsEveryFormatNamedOrListed) {
  const struct {
    const char* file;
    const char* listedAs;  // its name in the folder
    int w, h;              // the picture's own size, upright
  } pictures[] = {
      {"avif_alpha.avif", "a.AVIF", 64, 48},
      {"heif_orientation_6.heic", "b.heic", 48, 64},
      {"heif_rgb.heic", "c.HEIF", 64, 48},
      {"jxl_orientation_6.jxl", "d.jxl", 24, 32},
      {"svg_shapes.svg", "e.svg", 64, 48},
      {"svg_shapes.svgz", "f.Svgz", 64, 48},
  };
  const int count = static_cast<int>(std::size(pictures));
  ScratchDir dir("tovi-e2e-viewer");
  std::vector<std::string> args = {"--mode", "256"};
  for (const auto& p : pictures) {
    args.push_back(dataPath(std::string("sources/") + p.file));
    std::filesystem::copy_file(dataPath(std::string("sources/") + p.file), dir.file(p.listedAs));
  }
  std::filesystem::copy_file(dataPath("sources/tiff_le.tif"), dir.file("g.tif"));
  std::filesystem::copy_file(dataPath("sources/tiff_le.tif"), dir.file("g.tiff"));

  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "named");
    PtySession session(viewer(listed ? std::vector<std::string>{"--mode", "256", dir.path()} : args));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(session.waitForRawMode());
    for (int i = 0; i < count; ++i) {
      const auto& p = pictures[i];
      SCOPED_TRACE(p.file);
      const std::size_t mark = i == 0 ? 0 : session.output().size();
      if (i > 0) {
        ASSERT_TRUE(session.sendKeys("n"));
        ASSERT_TRUE(session.waitForOutput(helpText, mark));
      }
      const std::string frame = session.outputFrom(mark);
      EXPECT_EQ(frame.find("Error"), std::string::npos) << frame;
      const std::string status = std::string(listed ? p.listedAs : p.file) + " | " +
                                 std::to_string(p.w) + "x" + std::to_string(p.h) + " | 256 | " +
                                 std::to_string(i + 1) + "/" + std::to_string(count);
      EXPECT_NE(frame.find(status), std::string::npos) << frame;
    }
    // The last one: the TIFF files are not in the list.
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys("n"));
    quitAndCheck(session);
    EXPECT_EQ(session.outputFrom(mark), blankScreen);
  }
}

// A missing file and a directory among the arguments are shown as a line
// each; a file name that holds control characters never reaches the
// terminal raw, neither in an error nor in the status line.
TEST(Viewer, ProblemsAreOneLineAndOutsideNamesAreEscaped) {
  ScratchDir dir("tovi-e2e-viewer");
  const std::string missing = dir.file("gone\x1b]0;owned\x07.png");
  const std::string evil = dir.file("evil\x1b[2J\xc2\x9b\x9b.png");
  writePicture(evil, 20, 10);
  PtySession session(viewer({"--mode", "rgb", missing, dir.path(), evil}));
  ASSERT_TRUE(session.waitForOutput("\n"));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), clearFromTop + "Error: open " + dir.path() +
                                  "/gone\\x1b]0;owned\\x07.png: no such file or directory\n");

  std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput("\n", mark));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + "Error: read " + dir.path() + ": is a directory\n");

  mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  // 20 x 10: (10 x 80 / 20) / 2 = 20 rows.
  EXPECT_TRUE(session.outputFrom(mark).ends_with(
      statusLine(21, "evil\\x1b[2J\\u009b\\x9b.png", 20, 10, "RGB", 3, 3) + helpLine(22, true)))
      << session.outputFrom(mark).substr(0, 40);
  quitAndCheck(session);
  EXPECT_EQ(session.output().find("\x1b]"), std::string::npos);
  EXPECT_EQ(session.output().find("\x07"), std::string::npos);
  EXPECT_EQ(session.output().find("\x9b"), std::string::npos);
  EXPECT_EQ(countOf(session.output(), "\x1b[2J"), 1u);  // the quit's own
}

// Files found by listing a directory that are not regular files are shown
// as an error, never opened: a FIFO would block the viewer in open, beyond
// the reach of q, and /dev/zero would never end.
TEST(Viewer, ListedFilesThatAreNotRegularAreErrors) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  ASSERT_EQ(::mkfifo(dir.file("b.png").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("c.png").c_str()), 0);
  writePicture(dir.file("d.png"), 20, 10);
  PtySession session(viewer({"--mode", "rgb", dir.path()}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  for (const char* name : {"b.png", "c.png"}) {
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys("n"));
    ASSERT_TRUE(session.waitForOutput("\n", mark, 10000)) << name;
    EXPECT_EQ(session.outputFrom(mark),
              clearFromTop + "Error: open " + dir.file(name) + ": not a regular file\n");
  }
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_TRUE(session.outputFrom(mark).ends_with(statusLine(21, "d.png", 20, 10, "RGB", 4, 4) +
                                                 helpLine(22, true)));
  quitAndCheck(session);
}

// A FIFO named on the command line is a picture the user means: it is shown
// once something writes it, but it never takes the keys away. While it has
// nothing to give (no writer yet, or a writer that stalls half-way) a key
// gives it up and is handled; the first key is not lost.
TEST(Viewer, NamedPipeWaitsWithTheKeysLive) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  writePicture(dir.file("source.png"), 20, 10);
  std::ifstream in(dir.file("source.png"), std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), {});
  const std::string fifo = dir.file("f.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO's writer, once the viewer has it open for reading.
  const auto openWriter = [&] {
    for (int i = 0; i < 3000; ++i) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) return fd;
      ::usleep(10 * 1000);
    }
    return -1;
  };
  const std::string waiting = "Error: read " + fifo + ": nothing came before a key was pressed\n";
  struct Case {
    const char* what;
    enum { nothing, half, whole } written;  // of the picture, before the key
    const char* key;
    bool quits;
  };
  const Case cases[] = {
      {"nobody writes, q", Case::nothing, "q", true},
      {"half written, Escape", Case::half, "\x1b", true},
      {"half written, previous", Case::half, "\x1b[D", false},
      {"written whole and closed, Ctrl+C", Case::whole, "\x03", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t written =
        c.written == Case::half ? png.size() / 2 : c.written == Case::whole ? png.size() : 0;
    PtySession session(viewer({"--mode", "rgb", dir.file("a.png"), fifo}));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(session.waitForRawMode());
    std::size_t mark = session.output().size();
    // 'n' is taken, then the viewer waits on the FIFO.
    ASSERT_TRUE(session.sendKeys("n"));
    int writer = -1;
    if (written > 0) {
      writer = openWriter();
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, png.data(), written), static_cast<ssize_t>(written));
      if (c.written == Case::whole) ::close(writer);
    }
    if (written == png.size()) {
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      EXPECT_TRUE(session.outputFrom(mark).ends_with(
          statusLine(21, "f.png", 20, 10, "RGB", 2, 2) + helpLine(22, true)));
    }
    mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(c.key));
    if (c.quits) {
      EXPECT_EQ(session.waitForExit(), 0);
    } else {
      // Back to the first picture.
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      EXPECT_TRUE(session.outputFrom(mark).ends_with(
          statusLine(21, "a.png", 20, 10, "RGB", 1, 2) + helpLine(22, true)));
      ASSERT_TRUE(session.sendKeys("q"));
      EXPECT_EQ(session.waitForExit(), 0);
    }
    if (written < png.size()) {
      EXPECT_TRUE(session.output().find(clearFromTop + waiting) != std::string::npos);
    }
    EXPECT_TRUE(session.output().ends_with(blankScreen));
    if (writer >= 0 && c.written != Case::whole) ::close(writer);
  }
}

// A terminal may claim any size. A text frame too large for memory is a
// one-line error, and the viewer goes on to the next picture.
TEST(Viewer, TextFrameBeyondMemoryIsAnErrorAndPagingGoesOn) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 2, 2);
  writePicture(dir.file("b.png"), 1, 4000);
  PtySessionOptions o = viewer({"--mode", "ascii", dir.file("a.png"), dir.file("b.png")});
  o.columns = 65535;
  o.rows = 65535;
  PtySession session(o);
  // 2 x 2 across 65535 columns: 65535 x 32767 cells.
  ASSERT_TRUE(session.waitForOutput("\n", 0, 20000));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), clearFromTop + "Error: 65535x32767 cells do not fit in memory\n");
  // 1 x 4000 is held to 65531 rows (four left free), 32 columns.
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_TRUE(session.outputFrom(mark).ends_with(
      statusLine(65532, "b.png", 1, 4000, "ASCII", 2, 2) + helpLine(65533, true)));
  quitAndCheck(session);
}

TEST(Viewer, NoPicturesMeansOneLineAndStatusZero) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("notes.txt"), 8, 8);
  std::filesystem::create_directory(dir.file("sub.png"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-I"}, std::vector<std::string>{"-I", dir.path()}}) {
    const RunResult r = runTovi(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No images found\n");
    EXPECT_EQ(r.err, "");
  }
}

// Without a controlling terminal the first picture stays, followed by the
// reason, and the run still succeeds.
TEST(Viewer, WithoutATerminalShowsTheFirstPictureAndSaysWhy) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  const RunResult r = runTovi({"-I", "--mode", "ascii", dir.file("a.png")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(clearFromTop + "\x1b[1;0H\r"));
  // 80 x 24 when nothing can be measured: 20 rows, status on row 21.
  EXPECT_TRUE(r.out.ends_with(statusLine(21, "a.png", 20, 10, "ASCII", 1, 1) + helpLine(22, true) +
                              "Error: cannot open terminal for input\n"));
  EXPECT_EQ(r.err, "");
}

// --- Zoom, resize, frames made ahead --------------------------------------------

// The single-picture path's rendering of a picture file at a given size:
// cells in the text modes, the picture's escape text in the pixel modes.
std::string renderedAlone(const std::string& path, const std::string& mode,
                          std::vector<std::string> extra, int cols, int rows) {
  std::vector<std::string> args = {"--mode", mode, "--width", std::to_string(cols), "--height",
                                   std::to_string(rows)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  const RunResult r = runTovi(args);
  if (r.status != 0) throw std::runtime_error("tovi " + path + ": " + r.err);
  return r.out;
}

// A text frame's picture as the viewer writes it: home, then every row of
// the single picture's cells after a carriage return.
std::string textPicture(const std::string& cells) {
  std::string out = "\x1b[1;0H";
  for (const std::string& row : splitLines(cells)) out += "\r" + row + "\n";
  return out;
}

struct ZoomStep {
  const char* keys;
  // The zoom the frame shows: 0 for no output at all, 100 for the fitted
  // frame (the very first frame again).
  int percent;
  // The part of the upright picture it shows, when checked (w > 0).
  int x = 0, y = 0, w = 0, h = 0;
};

struct ZoomCase {
  const char* name;
  const char* mode;
  std::vector<std::string> extra;
  int picW, picH;
  int shownW, shownH;  // in the status line (turned)
  int cols, rows;      // the zoomed frame: cells, or cells of 10 x 20 pixels
  int statusRow;
  int termRows;
  std::vector<ZoomStep> steps;
};

class Zoom : public ::testing::TestWithParam<ZoomCase> {};

// Each zoomed frame is the part of the full picture that the view covers,
// drawn as the single-picture path draws that part cut out into a file of
// its own; the status line ends in the zoom. Panning stops at the picture's
// edges without a frame, - and 0 go back to the fitted frame byte for byte,
// and on the fitted picture -, 0 and the pan keys do nothing. A step shows
// the next picture fitted.
TEST_P(Zoom, CutsTheViewFromTheFullPicture) {
  const ZoomCase& c = GetParam();
  const bool pixels = c.mode == std::string("tgp") || c.mode == std::string("sixel");
  const std::string label = c.mode == std::string("tgp")     ? "TGP"
                            : c.mode == std::string("sixel") ? "SIXEL"
                                                             : "RGB";
  ScratchDir dir("tovi-e2e-viewer");
  const Image full = cornerPicture(c.picW, c.picH);
  writePng(dir.file("a.png"), full);
  writePicture(dir.file("b.png"), 20, 20);  // square: the same size turned
  std::vector<std::string> args = {"--mode", c.mode};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(dir.path());
  PtySessionOptions o = viewer(args);
  o.rows = c.termRows;
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  const std::string fitted = session.output();
  const std::string clear = clearFromTop + (c.mode == std::string("tgp") ? "\x1b_Ga=d\x1b\\" : "");

  for (const ZoomStep& step : c.steps) {
    SCOPED_TRACE(::testing::PrintToString(std::string(step.keys)));
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(step.keys));
    if (step.percent == 0) continue;  // checked by the next frame starting right at mark
    if (step.percent == 100) {
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      EXPECT_EQ(session.outputFrom(mark), fitted);
      continue;
    }
    ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
    const std::string frame = session.outputFrom(mark);
    const std::string lines = zoomedLines(c.statusRow, "a.png", c.shownW, c.shownH, label, 1, 2,
                                          step.percent, !pixels);
    ASSERT_TRUE(frame.ends_with(lines)) << frame.substr(frame.size() > 300 ? frame.size() - 300 : 0);
    if (step.w == 0) continue;
    const std::string part = dir.file("part.png");
    writePng(part, cropOf(full, step.x, step.y, step.w, step.h));
    const std::string alone = renderedAlone(part, c.mode, c.extra, c.cols, c.rows);
    EXPECT_EQ(frame, clear + (pixels ? alone : textPicture(alone)) + lines);
  }
  // Left and Right still step, and the next picture is shown fitted.
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+"));
  ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
  const std::size_t stepMark = session.output().size();
  ASSERT_TRUE(session.sendKeys("\x1b[C"));
  ASSERT_TRUE(session.waitForOutput(helpText, stepMark));
  EXPECT_NE(session.outputFrom(stepMark).find("b.png | 20x20 | " + label + " | 2/2\x1b[0m\n"),
            std::string::npos);
  const std::size_t backMark = session.output().size();
  ASSERT_TRUE(session.sendKeys("\x1b[D"));
  ASSERT_TRUE(session.waitForOutput(helpText, backMark));
  EXPECT_EQ(session.outputFrom(backMark), fitted);
  quitAndCheck(session);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, Zoom,
    ::testing::Values(
        // 160 x 80 fills 80 x 20 cells. At 200% the view of 80 x 20 cells
        // covers half of each side; each pan moves it a third of itself.
        ZoomCase{"Text", "rgb", {}, 160, 80, 160, 80, 80, 20, 21, 24,
                 {{"-", 0}, {"0", 0}, {"h", 0}, {"\x1b[A", 0}, {"j", 0},
                  {"+", 150},
                  {"=", 200, 40, 20, 80, 40},
                  {"h", 200}, {"h", 200, 0, 20, 80, 40},  // the second stops at the edge
                  {"h", 0},
                  {"k", 200}, {"k", 200, 0, 0, 80, 40},
                  {"\x1b[A", 0},
                  {"\x1b[B", 200}, {"j", 200},
                  {"j", 200, 0, 40, 80, 40},
                  {"l", 200}, {"l", 200},
                  {"l", 200, 80, 40, 80, 40},
                  {"l", 0}, {"j", 0},
                  {"-", 150}, {"-", 100}, {"-", 0},
                  // A new zoom starts from the middle again.
                  {"+", 150}, {"+", 200, 40, 20, 80, 40}, {"+", 300},
                  {"0", 100}, {"0", 0}}},
        // Turned a quarter counter-clockwise: the left half of the turned
        // picture is the top half of the upright one, and its top half the
        // right half.
        ZoomCase{"TextTurned", "rgb", {"--rotate", "90"}, 80, 160, 160, 80, 80, 20, 21, 24,
                 {{"+", 150},
                  {"+", 200, 20, 40, 40, 80},
                  {"h", 200}, {"h", 200, 20, 0, 40, 80},
                  {"k", 200}, {"k", 200, 40, 0, 40, 80},
                  {"0", 100}}},
        // 200 x 100 fills 800 x 400 pixels, all the room there is in 23
        // rows: at 200% the view is 800 x 400 and covers half of each side.
        ZoomCase{"Sixel", "sixel", {}, 200, 100, 200, 100, 80, 20, 23, 23,
                 {{"+", 150},
                  {"+", 200, 50, 25, 100, 50},
                  {"l", 200}, {"l", 200, 100, 25, 100, 50},
                  {"\x1b[B", 200}, {"\x1b[B", 200, 100, 50, 100, 50},
                  {"0", 100}}},
        ZoomCase{"Kitty", "tgp", {}, 200, 100, 200, 100, 80, 20, 23, 23,
                 {{"+", 150},
                  {"+", 200, 50, 25, 100, 50},
                  {"h", 200}, {"h", 200, 0, 25, 100, 50},
                  {"k", 200}, {"k", 200, 0, 0, 100, 50},
                  {"-", 150},
                  {"0", 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A drawing is drawn again at each deeper zoom, up to the deepest, whose
// drawing would be far too large at the zoomed size: every key gives a
// frame, none an error.
TEST(Viewer, ZoomsADrawingToTheDeepest) {
  PtySession session(viewer({"--mode", "tgp", dataPath("sources/svg_shapes.svg")}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  for (const int percent : {150, 200, 300, 400, 600, 800, 1200, 1600}) {
    SCOPED_TRACE(percent);
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys("+"));
    ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
    const std::string frame = session.outputFrom(mark);
    EXPECT_EQ(frame.find("Error"), std::string::npos);
    EXPECT_NE(frame.find(" | 1/1 | " + std::to_string(percent) + "%\x1b[0m\n"), std::string::npos);
  }
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+"));  // the deepest already: nothing
  ASSERT_TRUE(session.sendKeys("0"));
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_EQ(countOf(session.outputFrom(mark), clearFromTop), 1u);
  quitAndCheck(session);
}

// A new window size draws the picture again at once, no key needed, zoomed
// in or not; the keys go on working.
TEST(Viewer, RedrawsForANewWindowSizeWithoutAKey) {
  ScratchDir dir("tovi-e2e-viewer");
  const Image full = cornerPicture(160, 80);
  writePng(dir.file("a.png"), full);
  PtySession session(viewer({"--mode", "rgb", dir.file("a.png")}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  ASSERT_TRUE(session.sendKeys("x"));  // the key loop runs: the signal is watched

  // 40 columns: 40 x 10 cells.
  std::size_t mark = session.output().size();
  session.resize(40, 24);
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + textPicture(renderedAlone(dir.file("a.png"), "rgb", {}, 40, 10)) +
                statusLine(11, "a.png", 160, 80, "RGB", 1, 1) + helpLine(12, true));

  // 200% of 40 x 10 in a room of 40 x 20 cells: the whole height, the
  // middle half of the width.
  for (const char* key : {"+", "+"}) {
    mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(key));
    ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
  }
  const std::string part = dir.file("part.png");
  writePng(part, cropOf(full, 40, 0, 80, 80));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + textPicture(renderedAlone(part, "rgb", {}, 40, 20)) +
                zoomedLines(21, "a.png", 160, 80, "RGB", 1, 1, 200, true));

  // Back to 80 columns, still at 200%: the middle half of both sides.
  mark = session.output().size();
  session.resize(80, 24);
  ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
  writePng(part, cropOf(full, 40, 20, 80, 40));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + textPicture(renderedAlone(part, "rgb", {}, 80, 20)) +
                zoomedLines(21, "a.png", 160, 80, "RGB", 1, 1, 200, true));
  quitAndCheck(session);

  // A named pipe's picture cannot be read again: it stays as drawn, and the
  // next key is the next frame.
  {
    const std::string fifo = dir.file("f.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ifstream in(dir.file("a.png"), std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    PtySession piped(viewer({"--mode", "rgb", fifo, dir.file("a.png")}));
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) ::usleep(10 * 1000);
    }
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    ::close(writer);
    ASSERT_TRUE(piped.waitForOutput(helpText));
    ASSERT_TRUE(piped.waitForRawMode());
    ASSERT_TRUE(piped.sendKeys("x"));
    mark = piped.output().size();
    // The key right after the new size: the signal is still handled first.
    piped.resize(40, 24);
    ASSERT_TRUE(piped.sendKeys("n"));
    ASSERT_TRUE(piped.waitForOutput(helpText, mark));
    const std::string after = piped.outputFrom(mark);
    EXPECT_EQ(countOf(after, clearFromTop), 1u);
    EXPECT_TRUE(after.ends_with(statusLine(11, "a.png", 160, 80, "RGB", 2, 2) + helpLine(12, true)));
    quitAndCheck(piped);
  }

  // In the pixel modes the picture's box follows the window too: 200 x 100
  // in 40 x 13 cells of 10 x 20 pixels is 400 x 200.
  writePicture(dir.file("b.png"), 200, 100);
  for (const char* mode : {"sixel", "tgp"}) {
    SCOPED_TRACE(mode);
    PtySession pixels(viewer({"--mode", mode, dir.file("b.png")}));
    ASSERT_TRUE(pixels.waitForOutput(helpText));
    ASSERT_TRUE(pixels.waitForRawMode());
    ASSERT_TRUE(pixels.sendKeys("x"));
    mark = pixels.output().size();
    pixels.resize(40, 13);
    ASSERT_TRUE(pixels.waitForOutput(helpText, mark));
    const std::string frame = pixels.outputFrom(mark);
    const std::string label = mode == std::string("tgp") ? "TGP" : "SIXEL";
    EXPECT_TRUE(frame.ends_with(statusLine(13, "b.png", 200, 100, label, 1, 1) +
                                helpLine(14, false)));
    if (mode == std::string("tgp")) {
      EXPECT_EQ(kittyPictureSize(frame), std::make_pair(400, 200));
    } else {
      EXPECT_NE(frame.find("\x1bP0;0;8q\"1;1;400;200"), std::string::npos);
    }
    quitAndCheck(pixels);
  }
}

// Frames are made ahead and kept for the pictures next to the one shown,
// and one stands for its file only while the file's size and modification
// time are those it was read at. A file changed without either changing is
// not read again (that is what shows a kept frame was used); any other
// change, or a vanished file, is read again as without frames made ahead,
// and a frame read again is byte for byte the frame made earlier.
TEST(Viewer, AFrameMadeAheadStandsOnlyForTheUnchangedFile) {
  for (const char* mode : {"rgb", "tgp", "sixel"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir("tovi-e2e-viewer");
    writePicture(dir.file("a.png"), 60, 30);
    writePicture(dir.file("b.png"), 40, 30);
    writePicture(dir.file("c.png"), 20, 30);
    const std::string b = dir.file("b.png");
    std::ifstream in(b, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    struct stat before {};
    ASSERT_EQ(::stat(b.c_str(), &before), 0);

    PtySession session(viewer({"--mode", mode, dir.path()}));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(session.waitForRawMode());
    const auto frameAfter = [&](const char* keys, const std::string& end) {
      const std::size_t mark = session.output().size();
      EXPECT_TRUE(session.sendKeys(keys));
      EXPECT_TRUE(session.waitForOutput(end, mark));
      return session.outputFrom(mark);
    };
    const std::string first = session.output();
    const std::string shownB = frameAfter("n", helpText);
    EXPECT_NE(shownB.find("b.png | 40x30"), std::string::npos);
    const std::string shownC = frameAfter("n", helpText);
    EXPECT_EQ(frameAfter("p", helpText), shownB);
    EXPECT_EQ(frameAfter("p", helpText), first);

    // Other bytes of the same length, last written `later` seconds after
    // the first ones.
    const auto rewrite = [&](const std::string& bytes, int later) {
      std::ofstream(b, std::ios::binary | std::ios::trunc) << bytes;
      const timespec times[2] = {before.st_atim,
                                 {before.st_mtim.tv_sec + later, before.st_mtim.tv_nsec}};
      ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
    };
    // The same size, the same time, other bytes: the kept frame.
    std::string broken = original;
    broken[broken.size() / 2] ^= 0x55;  // a chunk's CRC fails now
    rewrite(broken, 0);
    EXPECT_EQ(frameAfter("n", helpText), shownB);

    // A new modification time: read again, and found broken.
    ASSERT_FALSE(frameAfter("p", helpText).empty());
    rewrite(broken, 5);
    const std::string error = frameAfter("n", "\n");
    EXPECT_NE(error.find("Error: "), std::string::npos) << error;
    EXPECT_EQ(error.find(helpText), std::string::npos);

    // The first bytes back, at a new time: read again, the same frame.
    EXPECT_EQ(frameAfter("n", helpText), shownC);
    rewrite(original, 10);
    EXPECT_EQ(frameAfter("p", helpText), shownB);

    // Gone: an error, not the kept frame.
    EXPECT_EQ(frameAfter("p", helpText), first);
    ASSERT_EQ(::unlink(b.c_str()), 0);
    EXPECT_EQ(frameAfter("n", "\n"),
              (mode == std::string("tgp") ? clearFromTop + "\x1b_Ga=d\x1b\\" : clearFromTop) +
                  "Error: open " + b + ": no such file or directory\n");
    quitAndCheck(session);
  }
}

// --- The terminal on the way out ----------------------------------------------

bool sameAttributes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

class QuitKey : public ::testing::TestWithParam<std::string> {};

TEST_P(QuitKey, LeavesABlankScreenAndTheTerminalAsItWas) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  writePicture(dir.file("b.png"), 20, 10);
  PtySessionOptions o = viewer({"--mode", "rgb", dir.path()});
  o.postProcessOutput = true;  // exactly as a shell leaves it
  PtySession session(o);
  const termios before = session.initialAttributes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  // The first frame is written before raw mode, with NL turned into CR NL.
  ASSERT_TRUE(session.waitForOutput("quit\x1b[0m\r\n"));
  ASSERT_TRUE(session.waitForRawMode());

  // Keys work one at a time, without Enter (what raw mode gives is tested
  // on a pseudo-terminal in tests/terminal/raw_mode_test.cc).
  ASSERT_TRUE(session.sendKeys("n"));  // a step first, so quitting is not only from the start
  ASSERT_TRUE(session.waitForOutput("2/2"));
  ASSERT_TRUE(session.waitForOutput(helpText, session.output().find("2/2")));
  ASSERT_TRUE(session.sendKeys(GetParam()));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(session.output().ends_with(blankScreen));
  EXPECT_TRUE(sameAttributes(session.attributes(), before));
}

INSTANTIATE_TEST_SUITE_P(Viewer, QuitKey, ::testing::Values("\x1b", "\x03", "q", "Q"),
                         [](const auto& info) {
                           const std::string& k = info.param;
                           return k == "\x1b"   ? std::string("Escape")
                                  : k == "\x03" ? std::string("CtrlC")
                                                : "Letter" + k;
                         });

// A signal that ends the viewer (from kill, a closing window, a logout)
// still leaves the shell's terminal as it found it and the screen blank,
// and the parent sees the process killed by that very signal. Ctrl+C is a
// key in raw mode, so SIGINT comes only from outside.
struct SignalCase {
  int sig;
  const char* name;
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, PutsTheTerminalBackAndDiesOfIt) {
  const int sig = GetParam().sig;
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  PtySessionOptions o = viewer({"--mode", "rgb", dir.file("a.png")});
  o.postProcessOutput = true;  // exactly as a shell leaves it
  PtySession session(o);
  const termios before = session.initialAttributes();
  ASSERT_EQ(before.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  ASSERT_NE(before.c_iflag & ICRNL, 0u);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  ASSERT_TRUE(session.waitForOutput("quit\x1b[0m\r\n"));
  ASSERT_TRUE(session.waitForRawMode());
  // A key the viewer ignores, taken by its key loop: the loop is running.
  ASSERT_TRUE(session.sendKeys("x"));
  ASSERT_EQ(session.attributes().c_lflag & (ECHO | ICANON), 0u);

  const std::size_t mark = session.output().size();
  session.sendSignal(sig);
  EXPECT_EQ(session.waitForExit(10000), -1);
  EXPECT_EQ(session.terminationSignal(), sig) << strsignal(session.terminationSignal());
  const termios after = session.attributes();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
  EXPECT_TRUE(sameAttributes(after, before));
  // String Terminator first (a picture's escape string may have been cut
  // short), then the erase the q key would have written.
  EXPECT_EQ(session.outputFrom(mark), "\x1b\\" + blankScreen);
}

INSTANTIATE_TEST_SUITE_P(Viewer, EndingSignal,
                         ::testing::Values(SignalCase{SIGTERM, "Term"},
                                           SignalCase{SIGHUP, "Hangup"},
                                           SignalCase{SIGQUIT, "Quit"},
                                           SignalCase{SIGINT, "Interrupt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The terminal goes away under the viewer (SIGHUP ignored, as under nohup):
// reads now fail at once. The viewer must neither spin nor hang, and ends
// normally.
TEST(Viewer, EndsWithoutSpinningWhenTheTerminalGoesAway) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  PtySessionOptions o = viewer({"--mode", "rgb", dir.file("a.png")});
  o.ignoreHangup = true;
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  session.hangUp();
  EXPECT_EQ(session.waitForExit(10000), 0);
  const rusage& u = session.usage();
  const double cpuSeconds =
      u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  EXPECT_LT(cpuSeconds, 0.3);
}

// --- A real terminal -----------------------------------------------------------

// tmux as the terminal: what a person would see on its screen.
TEST(Viewer, InTmuxShowsStatusLinesAndLeavesABlankScreen) {
  if (!haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("one.png"), 160, 100);
  writePicture(dir.file("two.png"), 300, 60);
  const std::string socket = dir.file("tmux.sock");
  const std::string tmux = "tmux -S '" + socket + "' -f /dev/null ";
  const std::string script = dir.file("run.sh");
  {
    std::ofstream sh(script);
    sh << "stty -a > '" << dir.file("before") << "'\n"
       << "'" << binaryPath() << "' -I --mode rgb '" << dir.path() << "'\n"
       << "echo \"exit=$?\" > '" << dir.file("status") << "'\n"
       << "stty -a > '" << dir.file("after") << "'\n"
       << "sleep 60\n";
  }
  struct Server {
    std::string tmux;
    ~Server() { captureCommand(tmux + "kill-server 2>/dev/null"); }
  } server{tmux};
  int st = 0;
  captureCommand(tmux + "new-session -d -x 80 -y 24 -s v 'sh " + script + "'", &st);
  ASSERT_EQ(st, 0);

  auto screen = [&] { return splitLines(captureCommand(tmux + "capture-pane -p -t v")); };
  auto waitForScreen = [&](auto&& ready) {
    for (int i = 0; i < 200; ++i) {
      const auto lines = screen();
      if (ready(lines)) return lines;
      ::usleep(50 * 1000);
    }
    return screen();
  };
  auto lineIs = [](const std::vector<std::string>& lines, std::size_t row,
                   const std::string& text) {
    return lines.size() >= row && lines[row - 1].find(text) == 0;
  };

  // one.png: 64 x 20 cells, status on row 21 and help on row 22.
  auto lines =
      waitForScreen([&](const auto& l) { return lineIs(l, 21, "one.png | 160x100 | RGB | 1/2"); });
  ASSERT_TRUE(lineIs(lines, 21, "one.png | 160x100 | RGB | 1/2"));
  EXPECT_TRUE(lineIs(lines, 22, "\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit"));
  EXPECT_TRUE(lines[0].starts_with("\xE2\x96\x80"));  // the picture from the top left

  captureCommand(tmux + "send-keys -t v Right");
  // two.png: 80 x 8 cells, status on row 9; the rows below are erased.
  lines =
      waitForScreen([&](const auto& l) { return lineIs(l, 9, "two.png | 300x60 | RGB | 2/2"); });
  ASSERT_TRUE(lineIs(lines, 9, "two.png | 300x60 | RGB | 2/2"));
  EXPECT_TRUE(lineIs(lines, 10, "\xE2\x86\x90/\xE2\x86\x92: prev/next"));
  for (std::size_t row = 11; row <= lines.size(); ++row)
    EXPECT_EQ(lines[row - 1], "") << "row " << row;

  captureCommand(tmux + "send-keys -t v Escape");
  std::string status;
  for (int i = 0; i < 200 && status.empty(); ++i) {
    ::usleep(50 * 1000);
    status = captureCommand("cat '" + dir.file("status") + "' 2>/dev/null");
  }
  EXPECT_EQ(status, "exit=0\n");
  lines = screen();
  ASSERT_FALSE(lines.empty());
  // The script writes only to files after the viewer.
  for (const std::string& line : lines) EXPECT_EQ(line, "");
  EXPECT_EQ(captureCommand("cat '" + dir.file("before") + "'"),
            captureCommand("cat '" + dir.file("after") + "'"));
}

}  // namespace
}  // namespace tovi::testing
