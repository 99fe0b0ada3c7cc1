// Our Sixel stream of a photo against img2sixel's: no larger, and no worse
// once both are decoded by the same decoder (sixel2png) and compared with
// the same reference picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/run_binary.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

class SixelSize : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"img2sixel", "sixel2png", "convert", "compare", "identify"}) {
      if (!haveProgram(tool)) {
        GTEST_SKIP() << tool
                     << " is not installed (scripts/setup installs libsixel-bin and ImageMagick)";
      }
    }
    dir_ = ::testing::TempDir() + "sixel_size_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // PSNR of sixel2png's decoding of `six` against `reference`.
  double decodedPsnr(const std::string& reference, const std::string& six) const {
    const std::string decoded = path(six + ".png");
    if (std::system(("sixel2png -i '" + path(six) + "' -o '" + decoded + "'").c_str()) != 0)
      return 0;
    return std::atof(
        captureCommand("compare -metric PSNR '" + reference + "' '" + decoded + "' null: 2>&1")
            .c_str());
  }

  std::string dir_;
};

// Both tools are given the same picture, already 720 pixels wide.
TEST_F(SixelSize, NoLargerThanImg2sixelAtHigherFidelity) {
  const char* photos[] = {"/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg",
                          "/usr/share/backgrounds/mate/nature/LadyBird.jpg"};
  for (const char* photo : photos) {
    if (!std::filesystem::exists(photo))
      GTEST_SKIP() << photo << " is missing (package mate-backgrounds)";
    const std::string same = path("same.png");
    ASSERT_EQ(
        std::system(
            ("convert '" + std::string(photo) + "' -filter Lanczos -resize 720x " + same).c_str()),
        0);
    const std::string size = captureCommand("identify -format '%w %h' " + same);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2);

    // One cell is one pixel, so the stream has the picture's own size.
    RunOptions o;
    o.args = {"--mode", "sixel", "-w", std::to_string(w), "-h", std::to_string(h), same};
    o.env = {{"TOVI_CELL_WIDTH", "1"}, {"TOVI_CELL_HEIGHT", "1"}};
    RunResult ours = runTovi(o);
    ASSERT_EQ(ours.status, 0) << ours.err;
    write("ours.six", ours.out);
    ASSERT_EQ(
        std::system(("img2sixel -p 256 -d none " + same + " > " + path("theirs.six")).c_str()), 0);
    EXPECT_LE(ours.out.size(), std::filesystem::file_size(path("theirs.six"))) << photo;

    const double ourPsnr = decodedPsnr(same, "ours.six"),
                 theirPsnr = decodedPsnr(same, "theirs.six");
    EXPECT_GE(ourPsnr, theirPsnr) << photo;
    EXPECT_GT(ourPsnr, 30.0) << photo;
  }
}

// Each tool resizes the photo itself to 720 pixels wide, as a user runs
// them; the reference is ImageMagick's Lanczos resize of the photo. The
// photos are those where the margins are smallest: fine texture, large
// smooth areas of many hues, and a gradient of few colours. On that
// gradient img2sixel's stream is shorter because it bands (a few dozen
// colours, under 33 dB); ours spends the registers along the gradient, so
// there it may be half as long again, as long as it is far closer.
TEST_F(SixelSize, SelfResizedNoLargerThanImg2sixelAtHigherFidelity) {
  struct Case {
    const char* photo;
    double maxBytesRatio;  // our bytes over img2sixel's
    double minDbMargin;    // our PSNR minus img2sixel's
  } cases[] = {
      {"/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg", 1.0, 0.0},
      {"/usr/share/backgrounds/mate/nature/TwoWings.jpg", 1.0, 0.0},
      {"/usr/share/backgrounds/mate/nature/RainDrops.jpg", 1.0, 0.0},
      {"/usr/share/backgrounds/mate/desktop/GreenTraditional.jpg", 1.5, 10.0},
  };
  for (const Case& c : cases) {
    const std::string photo = c.photo;
    if (!std::filesystem::exists(photo))
      GTEST_SKIP() << photo << " is missing (package mate-backgrounds)";
    RunOptions o;
    o.args = {"--mode", "sixel", "-w", "72", photo};
    o.env = {{"TOVI_CELL_WIDTH", "10"}};
    RunResult ours = runTovi(o);
    ASSERT_EQ(ours.status, 0) << ours.err;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(ours.out.c_str(), "\x1bP0;0;8q\"1;1;%d;%d", &w, &h), 2) << photo;
    ASSERT_EQ(w, 720) << photo;
    write("ours.six", ours.out);

    const std::string box = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_EQ(std::system(("img2sixel -w " + std::to_string(w) + " -h " + std::to_string(h) +
                           " -p 256 -d none '" + photo + "' > " + path("theirs.six"))
                              .c_str()),
              0);
    const auto theirBytes = std::filesystem::file_size(path("theirs.six"));
    EXPECT_LE(static_cast<double>(ours.out.size()),
              c.maxBytesRatio * static_cast<double>(theirBytes))
        << photo;

    const std::string reference = path("reference.png");
    ASSERT_EQ(std::system(("convert '" + photo + "' -filter Lanczos -resize " + box + "! " +
                           reference)
                              .c_str()),
              0);
    const double ourPsnr = decodedPsnr(reference, "ours.six");
    const double theirPsnr = decodedPsnr(reference, "theirs.six");
    EXPECT_GE(ourPsnr, theirPsnr + c.minDbMargin) << photo;
    EXPECT_GT(ourPsnr, 30.0) << photo;
    std::printf("%s: %zu bytes, %.2f dB; img2sixel %ju bytes, %.2f dB\n",
                std::filesystem::path(photo).filename().c_str(), ours.out.size(), ourPsnr,
                static_cast<std::uintmax_t>(theirBytes), theirPsnr);
  }
}

}  // namespace
}  // namespace tovi::testing
