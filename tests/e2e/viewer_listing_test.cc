// The viewer's folder listing reached through a symbolic link and "..":
// the pictures shown are those the folder holds, as the system resolves
// the path, not same-named files beside the link.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/run_binary.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

TEST(ViewerListing, FolderThroughALinkShowsItsOwnPictures) {
  ScratchDir dir("tovi-viewer-link");
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("real/sub"));
  fs::create_directories(dir.file("other"));
  fs::copy_file(dataPath("app/wide.png"), dir.file("real/a.png"));
  fs::copy_file(dataPath("app/tall.png"), dir.file("other/a.png"));
  fs::create_directory_symlink("../real/sub", dir.file("other/s"));

  // No terminal to read keys from: the first frame, then the viewer ends.
  const RunResult r = runTovi({"-I", "--mode", "ascii", "-w", "4", dir.file("other/s/..")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t status = r.out.find("a.png | ");
  ASSERT_NE(status, std::string::npos) << r.out;
  const std::string line = r.out.substr(status, r.out.find('\x1b', status) - status);
  // 1000 x 500 is real/a.png; other/a.png is 600 x 900.
  EXPECT_EQ(line, "a.png | 1000x500 | ASCII | 1/1");
}

}  // namespace
}  // namespace tovi::testing
