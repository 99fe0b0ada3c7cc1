#include "interactive/frame.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "encoding/png_encoder.h"
#include "image/image.h"

namespace tovi {
namespace {

struct GridCase {
  int imgW, imgH, width, height, termW, termH;
  int cols, rows;
};

class TextGridSize : public ::testing::TestWithParam<GridCase> {};

TEST_P(TextGridSize, FollowsTheRequestThenTheTerminal) {
  const GridCase& c = GetParam();
  EXPECT_EQ(textGridSize(c.imgW, c.imgH, c.width, c.height, c.termW, c.termH),
            std::make_pair(c.cols, c.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, TextGridSize,
    ::testing::Values(
        // Nothing requested: the terminal's width, then the height limit
        // (termH - 4) narrows it: 2 x 160 x 20 / 100 = 64.
        GridCase{160, 100, 0, 0, 80, 24, 64, 20}, GridCase{300, 60, 0, 0, 80, 24, 80, 8},
        // Integer steps: (100 x 30 / 160) = 18, then / 2 = 9.
        GridCase{160, 100, 30, 0, 80, 24, 30, 9}, GridCase{160, 100, 0, 10, 80, 24, 32, 10},
        GridCase{160, 100, 50, 7, 80, 24, 50, 7},
        // Both given but too tall: the height limit recomputes the width.
        GridCase{160, 100, 200, 50, 80, 24, 64, 20},
        // Too wide: the width limit comes last and recomputes the height
        // from the picture, which may pass the free rows again.
        GridCase{160, 100, 120, 10, 80, 24, 80, 25},
        // A negative request counts as none.
        GridCase{160, 100, -5, 0, 80, 24, 64, 20},
        // A very wide picture gets no rows (the resampler then makes one).
        GridCase{10000, 10, 0, 0, 80, 24, 80, 0},
        // No picture width: the whole free area, no limits.
        GridCase{0, 0, 0, 0, 80, 24, 80, 20}, GridCase{0, 0, 0, 10, 80, 24, 80, 10},
        // Two rows or fewer free: nothing left to draw into.
        GridCase{160, 100, 0, 0, 80, 3, -3, -1},
        // Products that pass 2^31 on the way.
        GridCase{60000, 100, 0, 10000, 80, 24, 80, 0}));

class ScratchFile {
 public:
  explicit ScratchFile(int w, int h) {
    std::string pattern = "/tmp/tovi-frame.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    path_ = dir_ + "/p.png";
    Image img = Image::zeroed(w, h);
    const PngBytes png = encodePng(img);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// A size the resampler cannot make is a message in place of the picture,
// not a fatal error.
TEST(AppendFrame, UnmakeableSizeIsAMessage) {
  ScratchFile file(8, 8);
  for (const char* mode : {"tgp", "sixel"}) {
    ViewerSettings s;
    s.mode = mode;
    s.width = -1;
    s.height = -1;
    std::string out;
    appendFrame(out, s, {file.path()}, 0, 80, 24);
    EXPECT_EQ(out,
              "\x1b[1;0H\x1b[J"
              "Error: failed to resize image\n")
        << mode;
  }
}

// A large JPEG is decoded reduced for the frame, but the status line still
// gives the picture's own size, turned with the picture.
TEST(AppendFrame, ReducedDecodeKeepsThePictureSize) {
  ScratchFile file(8, 8);
  const std::string photo = file.path() + ".jpg";
  ASSERT_EQ(std::system(("convert -size 1600x1200 gradient:red-blue -quality 85 " + photo).c_str()), 0);
  const struct {
    const char* mode;
    int rotate;
    const char* size;
  } cases[] = {{"rgb", 0, "1600x1200"}, {"ascii", 90, "1200x1600"}, {"tgp", 0, "1600x1200"}, {"tgp", 270, "1200x1600"}};
  for (const auto& c : cases) {
    ViewerSettings s;
    s.mode = c.mode;
    s.rotate = c.rotate;
    std::string out;
    appendFrame(out, s, {photo}, 0, 80, 24);
    EXPECT_NE(out.find(std::string(" | ") + c.size + " | "), std::string::npos) << c.mode << " " << c.rotate;
    EXPECT_EQ(out.find("Error"), std::string::npos) << c.mode << " " << c.rotate;
  }
}

TEST(AppendFrame, UndecodableFileIsAMessage) {
  ScratchFile file(8, 8);
  const std::string notPicture = file.path() + ".txt";
  std::ofstream(notPicture) << "hello";
  ViewerSettings s;
  std::string out;
  appendFrame(out, s, {notPicture}, 0, 80, 24);
  EXPECT_EQ(out,
            "\x1b[1;0H\x1b[J"
            "Error: image: unknown format\n");
}

}  // namespace
}  // namespace tovi
