// The PNG encoder checked by an independent decoder (ImageMagick): every
// filter and level must give back the exact pixels, alpha and colours under
// full transparency included.
#include "encoding/png_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/scoped_cores.h"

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

int colourType(const PngBytes& png) { return png.size() > 25 ? png.data()[25] : -1; }

std::vector<std::size_t> idatLengths(const PngBytes& png) {
  std::vector<std::size_t> lengths;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = (std::size_t{png.data()[at]} << 24) | (png.data()[at + 1] << 16) |
                               (png.data()[at + 2] << 8) | png.data()[at + 3];
    if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) lengths.push_back(length);
    at += 12 + length;
  }
  return lengths;
}

std::size_t idatChunks(const PngBytes& png) { return idatLengths(png).size(); }

TEST(PngEncoder, ExactPixelsForEveryFilterAndLevel) {
  // Noise makes every residual count; a gradient with a few hard edges makes
  // the adaptive choice pick different filters on different rows. Opaque
  // pictures are written without alpha, the others with it; transparent
  // pixels keep their colour.
  struct Case {
    const char* name;
    Image picture;
    int colourType;
  };
  Case cases[] = {
      {"translucent noise", testing::noisePicture(37, 23, 11, 0b101), 6},
      {"opaque noise", testing::noisePicture(37, 23, 12, 0b111), 2},
      {"opaque gradient", testing::makePicture(41, 29, [](int x, int y) {
         return testing::Rgba{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8),
                              static_cast<std::uint8_t>(x % 7 == 0 ? 255 : x * y), 255};
       }), 2},
  };
  const PngSettings settings[] = {
      {},
      {0, PngFilter::none},
      {1, PngFilter::sub},
      {2, PngFilter::up},
      {6, PngFilter::average},
      {12, PngFilter::paeth},
      {9, PngFilter::adaptive},
  };
  for (const Case& c : cases) {
    for (const PngSettings& s : settings) {
      const std::string what = std::string(c.name) + ", level " + std::to_string(s.compressionLevel) +
                               ", filter " + std::to_string(static_cast<int>(s.filter));
      const PngBytes png = encodePng(c.picture, s);
      ASSERT_GT(png.size(), 8u) << what;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()), 8), "\x89PNG\r\n\x1a\n");
      EXPECT_EQ(colourType(png), c.colourType) << what;
      const Decoded d = decodeWithImageMagick(png);
      EXPECT_EQ(d.width, c.picture.width()) << what;
      EXPECT_EQ(d.height, c.picture.height()) << what;
      EXPECT_TRUE(d.rgba == bytesOf(c.picture)) << what;
    }
  }
}

TEST(PngEncoder, LargeDataSpreadOverSeveralIdatChunks) {
  // Noise does not compress: 700 x 600 RGBA gives well over 1 MiB of data.
  const Image picture = testing::noisePicture(700, 600, 5);
  const PngBytes png = encodePng(picture);
  const std::vector<std::size_t> lengths = idatLengths(png);
  ASSERT_GE(lengths.size(), 2u);
  // Every chunk but the last holds a whole MiB of the stream.
  for (std::size_t k = 0; k + 1 < lengths.size(); ++k) EXPECT_EQ(lengths[k], std::size_t{1} << 20);
  const Decoded d = decodeWithImageMagick(png);
  EXPECT_EQ(d.width, 700);
  EXPECT_TRUE(d.rgba == bytesOf(picture));
}

// A large picture's rows are filtered in pieces on the cores: each piece
// starts from the row above it, so every filter gives the file of one core.
TEST(PngEncoder, RowsFilteredInPiecesGiveTheFileOfOneCore) {
  for (const int opaqueMask : {7, 5}) {  // opaque (RGB rows), and with alpha
    const Image picture = testing::noisePicture(401, 300, 9, opaqueMask);
    for (const PngFilter filter : {PngFilter::adaptive, PngFilter::paeth, PngFilter::up}) {
      SCOPED_TRACE(::testing::Message() << "mask " << opaqueMask << " filter " << static_cast<int>(filter));
      PngBytes one;
      {
        const testing::ScopedCores cores(1);
        one = encodePng(picture, {1, filter});
      }
      const testing::ScopedCores cores(7);
      const PngBytes many = encodePng(picture, {1, filter});
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(many.data()), many.size()),
                std::string(reinterpret_cast<const char*>(one.data()), one.size()));
    }
  }
}

// Row by row, the stream writer gives a file that decodes to the picture,
// header first and in several IDAT chunks, and every piece it hands on is
// whole chunks.
TEST(PngStreamWriter, RowsGiveTheSameOpaquePicture) {
  // Noise does not compress: 300 x 100 RGB is 90 KB, over five chunks.
  const Image picture = testing::noisePicture(300, 100, 9, 0b111);
  std::vector<std::uint8_t> file;
  std::vector<std::size_t> pieces;
  PngStreamWriter writer(300, 100, true, [&](const std::uint8_t* bytes, std::size_t size) {
    file.insert(file.end(), bytes, bytes + size);
    pieces.push_back(size);
  });
  ASSERT_EQ(pieces.size(), 1u);  // signature and header before any row
  EXPECT_EQ(pieces[0], 8u + 25u);
  for (int y = 0; y < picture.height(); ++y) writer.addRow(picture.row(y));
  writer.finish();
  const PngBytes png(file);
  EXPECT_EQ(colourType(png), 2);
  EXPECT_GE(idatChunks(png), 5u);
  const Decoded d = decodeWithImageMagick(png);
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 100);
  EXPECT_TRUE(d.rgba == bytesOf(picture));
}

TEST(PngStreamWriter, RefusesZeroSizesAndMissingRows) {
  const auto ignore = [](const std::uint8_t*, std::size_t) {};
  EXPECT_THROW(PngStreamWriter(0, 4, true, ignore), PngEncodeError);
  EXPECT_THROW(PngStreamWriter(4, 0, true, ignore), PngEncodeError);
  PngStreamWriter short_(4, 4, true, ignore);
  const std::uint8_t row[16] = {};
  short_.addRow(row);
  EXPECT_THROW(short_.finish(), PngEncodeError);
}

TEST(PngEncoder, ZeroSizePictureIsAnEncoderError) {
  for (const Image& empty : {Image::zeroed(0, 5), Image()}) {
    try {
      encodePng(empty);
      FAIL() << "no error for a picture without pixels";
    } catch (const PngEncodeError& e) {
      EXPECT_STREQ(e.what(), "invalid image width");
    }
  }
}

}  // namespace
}  // namespace tovi
