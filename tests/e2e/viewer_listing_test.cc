// The interactive viewer's list of pictures from the real binary on a
// pseudo-terminal: what a folder lists and in which order, paging through
// it, and the names and files that are errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "e2e/viewer_screen.h"
#include "support/pictures.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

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

}  // namespace
}  // namespace tovi::testing
