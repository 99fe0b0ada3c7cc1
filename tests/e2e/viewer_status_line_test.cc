// What the viewer's status line names: the picture the folder holds, as
// the system resolves its path, and the name with nothing in it that could
// drive the terminal or reorder the line.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/run_binary.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// The status line of the first frame, drawn before the viewer finds no
// terminal to read keys from and ends.
std::string firstStatusLine(const std::string& path) {
  const RunResult r = runTovi({"-I", "--mode", "ascii", "-w", "4", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t start = r.out.find("\x1b[7m");
  if (start == std::string::npos) return "no status line in: " + r.out;
  const std::size_t from = start + 4;
  return r.out.substr(from, r.out.find('\x1b', from) - from);
}

// Through a symbolic link and "..": the folder's own pictures, not
// same-named files beside the link.
TEST(ViewerStatusLine, FolderThroughALinkShowsItsOwnPictures) {
  ScratchDir dir("tovi-viewer-link");
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("real/sub"));
  fs::create_directories(dir.file("other"));
  fs::copy_file(dataPath("app/wide.png"), dir.file("real/a.png"));
  fs::copy_file(dataPath("app/tall.png"), dir.file("other/a.png"));
  fs::create_directory_symlink("../real/sub", dir.file("other/s"));

  // 1000 x 500 is real/a.png; other/a.png is 600 x 900.
  EXPECT_EQ(firstStatusLine(dir.file("other/s/..")), "a.png | 1000x500 | ASCII | 1/1");
}

TEST(ViewerStatusLine, NameIsShownWithItsControlsEscaped) {
  ScratchDir dir("tovi-viewer-name");
  const std::pair<std::string, std::string> cases[] = {
      {"photo\u202egnp.png", "photo\\u202egnp.png"},
      {"a\u2067b\u200f.png", "a\\u2067b\\u200f.png"},
      {"bell\x07\x1b[2J.png", "bell\\x07\\x1b[2J.png"},
  };
  for (const auto& [name, shown] : cases) {
    std::filesystem::copy_file(dataPath("app/quad.png"), dir.file(name));
    EXPECT_EQ(firstStatusLine(dir.file(name)), shown + " | 2x2 | ASCII | 1/1") << shown;
  }
}

}  // namespace
}  // namespace tovi::testing
