// TIFF pictures come back as stored whatever their Orientation tag says:
// the first stored row at the top, its first pixel at the left. Only JPEG
// EXIF turns a picture. Each file is written here by libtiff, in strips and
// in tiles, with the samples of a pixel together and in separate planes,
// since libtiff reads each of those four layouts by its own routine.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/decode_fixtures.h"
#include "support/pictures.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

constexpr int storedWidth = 4;
constexpr int storedHeight = 2;

// Red top left, green top right, blue bottom left, white bottom right, and
// a different grey in every other place, so that any flip or turn shows.
constexpr std::array<std::array<Rgba, storedWidth>, storedHeight> storedPixels = {{
    {{{255, 0, 0, 255}, {40, 40, 40, 255}, {80, 80, 80, 255}, {0, 255, 0, 255}}},
    {{{0, 0, 255, 255}, {120, 120, 120, 255}, {160, 160, 160, 255}, {255, 255, 255, 255}}},
}};

struct TiffCase {
  int orientation;
  bool tiled;   // one 16 x 16 tile (the smallest libtiff allows), else a strip a row
  bool planes;  // each sample in its own plane, else the three of a pixel together
};

std::string caseName(const TiffCase& c) {
  return std::string(c.tiled ? "Tiles" : "Strips") + (c.planes ? "Planes" : "") + "Orientation" +
         std::to_string(c.orientation);
}

void PrintTo(const TiffCase& c, std::ostream* os) { *os << caseName(c); }

struct TiffWriter {
  TIFF* tif;
  ~TiffWriter() { TIFFClose(tif); }
};

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("libtiff: ") + what);
}

// Writes storedPixels as an uncompressed 8-bit RGB TIFF.
std::vector<std::uint8_t> writeTiff(const std::string& path, const TiffCase& c) {
  const bool tiled = c.tiled, planes = c.planes;
  {
    TiffWriter w{TIFFOpen(path.c_str(), "w")};
    require(w.tif != nullptr, "open for writing");
    TIFF* tif = w.tif;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t{storedWidth});
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t{storedHeight});
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{3});
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(c.orientation));
    if (tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t{16});
      TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t{16});
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t{1});
    }

    // One buffer per plane, or one for all samples; laid out in rows of
    // `pitch` pixels.
    const int pitch = tiled ? 16 : storedWidth;
    const int perPixel = planes ? 1 : 3;
    const int planeCount = planes ? 3 : 1;
    for (int plane = 0; plane < planeCount; ++plane) {
      std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * 16 * perPixel, 0);
      for (int y = 0; y < storedHeight; ++y) {
        for (int x = 0; x < storedWidth; ++x) {
          for (int s = 0; s < perPixel; ++s) {
            pixels[(static_cast<std::size_t>(y) * pitch + x) * perPixel + s] =
                static_cast<std::uint8_t>(storedPixels[y][x][planes ? plane : s]);
          }
        }
      }
      const auto sample = static_cast<std::uint16_t>(plane);
      if (tiled) {
        require(TIFFWriteTile(tif, pixels.data(), 0, 0, 0, sample) > 0, "write tile");
      } else {
        for (int y = 0; y < storedHeight; ++y) {
          std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * pitch * perPixel;
          require(TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), sample) == 1,
                  "write row");
        }
      }
    }
    require(TIFFWriteDirectory(tif) == 1, "write directory");
  }
  return readFileBytes(path);
}

class TiffOrientation : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffOrientation, LeavesThePixelsWhereTheyWereStored) {
  const TiffCase& c = GetParam();
  ScratchDir dir("tovi-tiff");
  const std::vector<std::uint8_t> bytes = writeTiff(dir.file("pic.tif"), c);

  // The file is what the case says, read back by libtiff itself.
  {
    TiffWriter r{TIFFOpen(dir.file("pic.tif").c_str(), "r")};
    ASSERT_NE(r.tif, nullptr);
    std::uint16_t orientation = 0, planar = 0;
    ASSERT_EQ(TIFFGetField(r.tif, TIFFTAG_ORIENTATION, &orientation), 1);
    ASSERT_EQ(TIFFGetField(r.tif, TIFFTAG_PLANARCONFIG, &planar), 1);
    EXPECT_EQ(orientation, c.orientation);
    EXPECT_EQ(TIFFIsTiled(r.tif) != 0, c.tiled);
    EXPECT_EQ(planar == PLANARCONFIG_SEPARATE, c.planes);
  }

  const Image image = decodeBytes(bytes);
  ASSERT_EQ(image.width(), storedWidth);
  ASSERT_EQ(image.height(), storedHeight);
  // The corners by name first: they say which way a failure went.
  EXPECT_EQ(pixelAt(image, 0, 0), (Rgba{255, 0, 0, 255})) << "top left is not red";
  EXPECT_EQ(pixelAt(image, storedWidth - 1, 0), (Rgba{0, 255, 0, 255})) << "top right is not green";
  EXPECT_EQ(pixelAt(image, 0, storedHeight - 1), (Rgba{0, 0, 255, 255})) << "bottom left is not blue";
  EXPECT_TRUE(samePixels(image, storedWidth, storedHeight, [](int x, int y) { return storedPixels[y][x]; }));
}

std::vector<TiffCase> allCases() {
  std::vector<TiffCase> cases;
  for (bool tiled : {false, true}) {
    for (bool planes : {false, true}) {
      for (int o = 1; o <= 8; ++o) cases.push_back({o, tiled, planes});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffOrientation, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace tovi::testing
