// Decoding for a target size: JPEG pictures much larger than the target come
// back reduced in the DCT, with their full size reported beside them, and
// resize to nearly the same pixels as the full decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "image/resample.h"
#include "sources/decode.h"
#include "support/pictures.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi {
namespace {

TEST(ReducedDecode, LargestReductionThatKeepsSevenQuartersOfTheTarget) {
  if (!testing::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
  testing::ScratchDir dir("tovi-reduced");
  const std::string photo = dir.file("photo.jpg");
  // A photo-like picture: smooth gradients with fine detail on top.
  ASSERT_EQ(std::system(("convert -size 1600x1000 gradient:'#203040-#e0c080' -attenuate 0.3 +noise Gaussian "
                         "-blur 0x1 -quality 90 " + photo).c_str()),
            0);
  const Image full = decodeFile(photo);
  const struct {
    int tw, th;  // target
    int w, h;    // decoded size
  } cases[] = {
      {0, 0, 1600, 1000},     // no target
      {114, 62, 200, 125},    // 1/8
      {115, 62, 400, 250},    // 1/8 leaves less than 7/4 of the width
      {228, 142, 400, 250},   // 1/4
      {229, 142, 800, 500},   // 1/4 leaves less than 7/4 of the width
      {457, 285, 800, 500},   // 1/2
      {457, 286, 1600, 1000}, // 1/2 leaves less than 7/4 of the height
      {2000, 1250, 1600, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tw << "x" << c.th);
    std::vector<std::pair<int, int>> asked;
    ReducedPicture r = decodeFileForSize(photo, [&](int w, int h) {
      asked.emplace_back(w, h);
      return std::pair{c.tw, c.th};
    });
    ASSERT_EQ(asked, (std::vector<std::pair<int, int>>{{1600, 1000}}));
    EXPECT_EQ(r.width, 1600);
    EXPECT_EQ(r.height, 1000);
    EXPECT_EQ(r.image.width(), c.w);
    EXPECT_EQ(r.image.height(), c.h);
    if (c.tw > 0 && c.tw <= 800) {
      EXPECT_GE(testing::psnrRgba(resize(r.image, c.tw, c.th), resize(full, c.tw, c.th)), 40.0);
    }
  }
}

// A still WebP at least 3.5 times the target is brought down by libwebp's
// rescaler to 7/4 of it, lossy or lossless, with alpha; the resize that
// follows gives nearly the full decode's pixels.
TEST(ReducedDecode, LargeWebpIsScaledInTheDecoder) {
  if (!testing::haveProgram("cwebp")) GTEST_SKIP() << "cwebp is not installed (scripts/setup installs it)";
  testing::ScratchDir dir("tovi-reduced-webp");
  const std::string png = dir.file("photo.png");
  ASSERT_EQ(std::system(("convert -size 1600x1000 gradient:'#203040-#e0c080' -attenuate 0.3 +noise Gaussian "
                         "-blur 0x1 \\( -size 1600x1000 gradient:white-'#ffffff80' \\) "
                         "-compose CopyOpacity -composite " + png).c_str()),
            0);
  for (const char* options : {"-q 90 -m 0", "-lossless -z 0"}) {
    SCOPED_TRACE(options);
    const std::string webp = dir.file("photo.webp");
    ASSERT_EQ(std::system(("cwebp -quiet " + std::string(options) + " " + png + " -o " + webp).c_str()), 0);
    const Image full = decodeFile(webp);
    const struct {
      int tw, th;
      int w, h;  // decoded size
    } cases[] = {
        {200, 125, 350, 219},   // 7/4 of the target, rounded up
        {457, 285, 800, 500},   // just 3.5 times
        {458, 285, 1600, 1000}, // less than 3.5 times the width
        {0, 0, 1600, 1000},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.tw << "x" << c.th);
      ReducedPicture r = decodeFileForSize(webp, [&](int, int) { return std::pair{c.tw, c.th}; });
      EXPECT_EQ(r.width, 1600);
      EXPECT_EQ(r.height, 1000);
      EXPECT_EQ(r.image.width(), c.w);
      EXPECT_EQ(r.image.height(), c.h);
      if (c.tw > 0) {
        EXPECT_GE(testing::psnrRgba(resize(r.image, c.tw, c.th), resize(full, c.tw, c.th)), 40.0);
      }
    }
  }
}

// The target is asked in upright terms; the reduction applies to the
// picture as stored, turned a quarter by orientation 6.
TEST(ReducedDecode, OrientationTurnsTheSizes) {
  const std::string path = testing::dataPath("sources/jpeg_orientation_6.jpg");  // stored 32 x 24
  std::pair<int, int> asked;
  ReducedPicture r = decodeFileForSize(path, [&](int w, int h) {
    asked = {w, h};
    return std::pair{3, 4};
  });
  EXPECT_EQ(asked, (std::pair{24, 32}));
  EXPECT_EQ(r.width, 24);
  EXPECT_EQ(r.height, 32);
  EXPECT_EQ(r.image.width(), 6);
  EXPECT_EQ(r.image.height(), 8);
}

TEST(ReducedDecode, OtherFormatsComeWhole) {  // PNG, GIF, BMP, TIFF
  const std::string path = testing::dataPath("app/wide.png");
  ReducedPicture r = decodeFileForSize(path, [](int, int) { return std::pair{10, 5}; });
  EXPECT_EQ(r.image.width(), 1000);
  EXPECT_EQ(r.image.height(), 500);
  EXPECT_EQ(r.width, 1000);
  EXPECT_EQ(r.height, 500);
}

// Records what a decoder reports.
struct RowLog : DecodeObserver {
  int begins = 0, abandons = 0;
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0, fullWidth = 0, fullHeight = 0;
  std::vector<int> rows;
  void begin(ImageView view, int fw, int fh) noexcept override {
    ++begins;
    pixels = view.data();
    width = view.width();
    height = view.height();
    fullWidth = fw;
    fullHeight = fh;
  }
  void rowsReady(int n) noexcept override { rows.push_back(n); }
  void abandon() noexcept override { ++abandons; }
};

// An upright JPEG reports its buffer before the rows, then rows in rising
// counts up to its height, and returns that same buffer; a JPEG that
// orientation turns, and other formats, report nothing; a JPEG cut short
// reports that it gave up.
TEST(ReducedDecode, ObserverSeesRowsOfUprightJpegsOnly) {
  if (!testing::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
  testing::ScratchDir dir("tovi-observed");
  const std::string photo = dir.file("photo.jpg");
  ASSERT_EQ(std::system(("convert -size 800x600 gradient:'#203040-#e0c080' -attenuate 0.3 +noise Gaussian "
                         "-quality 90 " + photo).c_str()),
            0);
  const auto target = [](int, int) { return std::pair{200, 150}; };
  {
    RowLog log;
    ReducedPicture r = decodeFileForSize(photo, target, &log);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.abandons, 0);
    EXPECT_EQ(log.pixels, r.image.data());
    EXPECT_EQ(std::make_pair(log.width, log.height), std::make_pair(400, 300));  // 1/2
    EXPECT_EQ(std::make_pair(log.fullWidth, log.fullHeight), std::make_pair(800, 600));
    ASSERT_FALSE(log.rows.empty());
    EXPECT_TRUE(std::is_sorted(log.rows.begin(), log.rows.end()));
    EXPECT_GT(log.rows.size(), 10u);  // row by row, not all at the end
    EXPECT_EQ(log.rows.back(), 300);
  }
  for (const std::string& other : {testing::dataPath("sources/jpeg_orientation_6.jpg"), testing::dataPath("app/wide.png")}) {
    RowLog log;
    decodeFileForSize(other, target, &log);
    EXPECT_EQ(log.begins, 0) << other;
    EXPECT_TRUE(log.rows.empty()) << other;
  }
  std::filesystem::resize_file(photo, std::filesystem::file_size(photo) / 2);
  RowLog cut;
  EXPECT_THROW(decodeFileForSize(photo, target, &cut), DecodeError);
  EXPECT_EQ(cut.begins, 1);
  EXPECT_EQ(cut.abandons, 1);
  ASSERT_FALSE(cut.rows.empty());
  EXPECT_LT(cut.rows.back(), 300);
}

}  // namespace
}  // namespace tovi
