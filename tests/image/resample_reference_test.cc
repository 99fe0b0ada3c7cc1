// Our resize against ImageMagick's Lanczos on real photos. ImageMagick also
// decodes the photos, so this does not lean on our decoders.
//
// ImageMagick 6 (Debian 12) resizes the sRGB-encoded values as they are,
// with no conversion to linear light: resizing a black and a white pixel to
// one gives 127, not the 187 of a linear-light average. We resample the
// encoded values the same way, so the two can be compared directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/resample.h"
#include "support/pictures.h"
#include "support/shell.h"

namespace tovi {
namespace {

const std::string photosDir = "/usr/share/backgrounds/mate/";

bool haveImageMagick() { return tovi::testing::haveProgram("convert") && tovi::testing::haveProgram("identify"); }

// ImageMagick reads `input` (a file plus any operators) and writes it as
// an 8-bit RGBA PAM, whose header gives the size.
Image magick(const std::string& input) {
  const std::string pam = tovi::testing::captureCommand("convert " + input + " -alpha set -depth 8 pam:-");
  std::istringstream in(pam);
  std::string line;
  int w = 0;
  int h = 0;
  int depth = 0;
  while (std::getline(in, line) && line != "ENDHDR") {
    std::istringstream field(line);
    std::string key;
    field >> key;
    if (key == "WIDTH") field >> w;
    if (key == "HEIGHT") field >> h;
    if (key == "DEPTH") field >> depth;
  }
  Image img = Image::uninitialized(w, h);
  const auto offset = static_cast<std::size_t>(in.tellg());
  if (img.empty() || depth != 4 || pam.size() - offset != img.byteSize()) return Image();
  std::memcpy(img.data(), pam.data() + offset, img.byteSize());
  return img;
}

class AgainstImageMagick : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    if (!std::filesystem::is_directory(photosDir))
      GTEST_SKIP() << "photos from the Debian package mate-backgrounds are not installed ("
                   << photosDir << ")";
  }

  // Resizes `input` with both and returns the PSNR over RGB.
  static double compare(const std::string& input, int w, int h, bool premultiplied = false) {
    const Image src = magick(input);
    EXPECT_FALSE(src.empty()) << "ImageMagick could not read " << input;
    if (src.empty()) return 0;
    const Image reference = magick(input + " -filter Lanczos -define filter:lobes=3 -resize " +
                                   std::to_string(w) + "x" + std::to_string(h) + "!");
    const Image ours = resize(src, w, h);
    EXPECT_EQ(reference.width(), w);
    EXPECT_EQ(reference.height(), h);
    EXPECT_EQ(ours.width(), w);
    EXPECT_EQ(ours.height(), h);
    if (reference.width() != w || reference.height() != h) return 0;
    if (!premultiplied) {
      // A photo's overall brightness survives resampling.
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(tovi::testing::channelMean(ours, c), tovi::testing::channelMean(src, c), 1.0)
            << "channel " << c;
    }
    const double psnr = tovi::testing::psnrRgb(ours, reference, premultiplied);
    std::printf("    %s -> %dx%d: PSNR %.1f dB\n", input.c_str(), w, h, psnr);
    return psnr;
  }
};

TEST_F(AgainstImageMagick, ShrinkingPhotos) {
  const struct {
    const char* photo;
    int w, h;
  } cases[] = {
      {"abstract/Elephants_3840x2160.jpg", 160, 90},
      {"abstract/Elephants_3840x2160.jpg", 80, 45},
      {"nature/FreshFlower.jpg", 237, 179},  // no whole-number factor
      {"nature/Aqua.jpg", 1024, 640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photo);
    EXPECT_GE(compare(photosDir + c.photo, c.w, c.h), 40.0);
  }
}

TEST_F(AgainstImageMagick, EnlargingACrop) {
  // 64 x 48 pixels of detail blown up five and a half times.
  EXPECT_GE(compare(photosDir + "nature/LadyBird.jpg -crop 64x48+1200+700 +repage", 352, 264), 40.0);
  // Stretched on one axis and shrunk on the other.
  EXPECT_GE(compare(photosDir + "nature/Wood.jpg -crop 300x40+900+900 +repage", 120, 200), 40.0);
  // Windows cut by the edges on every side: 2 x 2 pixels to 80 x 80, and
  // a column one pixel wide.
  EXPECT_GE(compare(photosDir + "nature/Garden.jpg -crop 2x2+1323+903 +repage", 80, 80), 40.0);
  EXPECT_GE(compare(photosDir + "nature/Garden.jpg -crop 1x30+1323+890 +repage", 40, 90), 40.0);
}

TEST_F(AgainstImageMagick, TranslucentPicture) {
  // ImageMagick also weights colours by alpha; what it stores under full
  // transparency differs, so colours are compared premultiplied.
  EXPECT_GE(compare(photosDir + "abstract/Gulp.png", 240, 150, true), 40.0);
}

}  // namespace
}  // namespace tovi
