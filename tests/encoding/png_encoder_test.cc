// The PNG encoder checked by an independent decoder (ImageMagick): every
// setting must give back the exact pixels, alpha and colours under full
// transparency included.
#include "encoding/png_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <spng.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "errors/fatal.h"
#include "image/picture_helpers.h"

namespace tovi {
namespace {

// The raw RGBA that ImageMagick reads from the file, and its size.
struct Decoded {
  int width = 0, height = 0;
  std::string rgba;
};

Decoded decodeWithImageMagick(const PngBytes& png) {
  const std::string path = ::testing::TempDir() + "png_encoder_test_" + std::to_string(::getpid()) + ".png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  Decoded d;
  std::string out;
  FILE* pipe = ::popen(("convert " + path + " -format '%w %h\\n' -write info:- -depth 8 rgba:-").c_str(), "r");
  if (pipe == nullptr) return d;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (::pclose(pipe) != 0) return d;
  std::remove(path.c_str());
  const std::size_t nl = out.find('\n');
  if (nl == std::string::npos || std::sscanf(out.c_str(), "%d %d", &d.width, &d.height) != 2) return d;
  d.rgba = out.substr(nl + 1);
  return d;
}

std::string bytesOf(const Image& img) {
  return std::string(reinterpret_cast<const char*>(img.data()), img.byteSize());
}

TEST(PngEncoder, ExactPixelsAtEverySetting) {
  // Odd size, random colours and alphas, with some fully opaque rows and
  // transparent pixels whose colour must survive too.
  const Image picture = testing::noisePicture(37, 23, 11, 0b101);
  const PngSettings settings[] = {
      {},
      {0, SPNG_FILTER_CHOICE_NONE},
      {2, SPNG_FILTER_CHOICE_SUB},
      {6, SPNG_FILTER_CHOICE_ALL},
      {9, SPNG_FILTER_CHOICE_PAETH},
  };
  for (const PngSettings& s : settings) {
    const PngBytes png = encodePng(picture, s);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()), 8), "\x89PNG\r\n\x1a\n");
    const Decoded d = decodeWithImageMagick(png);
    EXPECT_EQ(d.width, 37) << s.compressionLevel;
    EXPECT_EQ(d.height, 23) << s.compressionLevel;
    EXPECT_TRUE(d.rgba == bytesOf(picture)) << "level " << s.compressionLevel << " filters " << s.filters;
  }
}

TEST(PngEncoder, ZeroSizePictureIsAFatalEncoderError) {
  const Image empty = Image::zeroed(0, 5);
  try {
    encodePng(empty);
    FAIL() << "no error for a picture without pixels";
  } catch (const Fatal& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to encode image: invalid image width");
  }
}

}  // namespace
}  // namespace tovi
