// Our Sixel stream of a photo against img2sixel's for the same picture:
// no larger, and no worse once both are decoded by the same decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/run_binary.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

TEST(SixelSize, NoLargerThanImg2sixelAtHigherFidelity) {
  const char* photos[] = {"/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg",
                          "/usr/share/backgrounds/mate/nature/LadyBird.jpg"};
  for (const char* tool : {"img2sixel", "sixel2png", "convert", "compare"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  const std::string dir = ::testing::TempDir() + "sixel_size_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  for (const char* photo : photos) {
    if (!std::filesystem::exists(photo)) GTEST_SKIP() << photo << " is missing (package mate-backgrounds)";
    const std::string same = dir + "/same.png";
    ASSERT_EQ(std::system(("convert '" + std::string(photo) + "' -filter Lanczos -resize 720x " + same).c_str()), 0);
    const std::string size = captureCommand("identify -format '%w %h' " + same);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2);

    // One cell is one pixel, so the stream has the picture's own size.
    RunOptions o;
    o.args = {"--mode", "sixel", "-w", std::to_string(w), "-h", std::to_string(h), same};
    o.env = {{"TOVI_CELL_WIDTH", "1"}, {"TOVI_CELL_HEIGHT", "1"}};
    RunResult ours = runTovi(o);
    ASSERT_EQ(ours.status, 0) << ours.err;
    {
      FILE* f = std::fopen((dir + "/ours.six").c_str(), "wb");
      std::fwrite(ours.out.data(), 1, ours.out.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(std::system(("img2sixel -p 256 -d none " + same + " > " + dir + "/theirs.six").c_str()), 0);
    const auto ourBytes = std::filesystem::file_size(dir + "/ours.six");
    const auto theirBytes = std::filesystem::file_size(dir + "/theirs.six");
    EXPECT_LE(ourBytes, theirBytes) << photo;

    auto psnr = [&](const std::string& six) {
      std::system(("sixel2png -i " + dir + "/" + six + " -o " + dir + "/decoded.png").c_str());
      return std::atof(captureCommand("compare -metric PSNR " + same + " " + dir + "/decoded.png null: 2>&1").c_str());
    };
    const double ourPsnr = psnr("ours.six"), theirPsnr = psnr("theirs.six");
    EXPECT_GE(ourPsnr, theirPsnr) << photo;
    EXPECT_GT(ourPsnr, 30.0) << photo;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovi::testing
