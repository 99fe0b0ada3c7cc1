// EXIF orientation: the eight values on real JPEGs, the first-APP1 rule,
// damaged EXIF segments, and the transforms on pictures larger than a tile.

#include "sources/formats/exif_orientation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/decode_fixtures.h"
#include "support/pictures.h"

namespace tovi::testing {
namespace {

constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba white{255, 255, 255, 255};

::testing::AssertionResult near(const std::uint8_t* p, Rgba want) {
  for (int c = 0; c < 4; ++c) {
    // JPEG blocks away from the colour edges come back within a few levels.
    if (std::abs(p[c] - want[c]) > 8) {
      return ::testing::AssertionFailure()
             << int{p[0]} << "," << int{p[1]} << "," << int{p[2]} << " instead of " << want[0]
             << "," << want[1] << "," << want[2];
    }
  }
  return ::testing::AssertionSuccess();
}

// The stored raster is 32 x 24: red top left, green top right, blue bottom
// left, white bottom right. Each row is what the viewer must see.
TEST(ExifOrientation, TurnsEachOfTheEightUpright) {
  struct Case {
    int orientation;
    int width, height;
    Rgba topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {1, 32, 24, red, green, blue, white},
      {2, 32, 24, green, red, white, blue},  // mirrored left to right
      {3, 32, 24, white, blue, green, red},  // turned 180 degrees
      {4, 32, 24, blue, white, red, green},  // mirrored top to bottom
      {5, 24, 32, red, blue, green, white},  // transposed
      {6, 24, 32, blue, red, white, green},  // turned 90 degrees clockwise
      {7, 24, 32, white, green, blue, red},  // transverse
      {8, 24, 32, green, white, red, blue},  // turned 90 degrees counter-clockwise
  };
  for (const Case& c : cases) {
    const std::string name = "jpeg_orientation_" + std::to_string(c.orientation);
    SCOPED_TRACE(name);
    const Image image = decodeFixture(name + ".jpg");
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    const int r = c.width - 1, b = c.height - 1;
    EXPECT_TRUE(near(image.pixel(0, 0), c.topLeft));
    EXPECT_TRUE(near(image.pixel(r, 0), c.topRight));
    EXPECT_TRUE(near(image.pixel(0, b), c.bottomLeft));
    EXPECT_TRUE(near(image.pixel(r, b), c.bottomRight));
    // ImageMagick's -auto-orient of the same file, pixel for pixel.
    EXPECT_TRUE(samePixels(image, decodeFixture(name + ".ref.png"), 1));
  }
}

TEST(ExifOrientation, OnlyTheFirstApp1SegmentCounts) {
  // An XMP APP1 comes first; the Exif APP1 after it says 6 and is ignored.
  const Image image = decodeFixture("jpeg_exif_second_app1.jpg");
  EXPECT_EQ(image.width(), 32);
  EXPECT_EQ(image.height(), 24);
  EXPECT_TRUE(near(image.pixel(0, 0), red));
}

// An APP1 payload: "Exif\0\0", a TIFF header and IFD0 with the given
// entries (tag, type, count, value bytes as they appear in the file).
struct Entry {
  int tag, type, count;
  std::vector<std::uint8_t> value;
};

std::vector<std::uint8_t> exifPayload(bool bigEndian, const std::vector<Entry>& entries,
                                      std::uint32_t ifdOffset = 8) {
  std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(ifdOffset, 4);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) {
    put(static_cast<std::uint32_t>(e.tag), 2);
    put(static_cast<std::uint32_t>(e.type), 2);
    put(static_cast<std::uint32_t>(e.count), 4);
    out.insert(out.end(), e.value.begin(), e.value.end());
  }
  return out;
}

TEST(ExifOrientation, ReadsTag274AndRefusesDamagedSegments) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    int expected;
  };
  const Case cases[] = {
      {"little-endian SHORT", exifPayload(false, {{274, 3, 1, {6, 0, 0, 0}}}), 6},
      {"big-endian SHORT after another tag",
       exifPayload(true, {{271, 2, 4, {'C', 'a', 'm', 0}}, {274, 3, 1, {0, 8, 0, 0}}}), 8},
      {"LONG written by a careless writer", exifPayload(false, {{274, 4, 1, {3, 0, 0, 0}}}), 3},
      {"value 9 is out of range", exifPayload(false, {{274, 3, 1, {9, 0, 0, 0}}}), 1},
      {"value 0 is out of range", exifPayload(true, {{274, 3, 1, {0, 0, 0, 0}}}), 1},
      {"no orientation tag", exifPayload(false, {{271, 2, 4, {'C', 'a', 'm', 0}}}), 1},
      {"IFD offset past the end", exifPayload(false, {{274, 3, 1, {6, 0, 0, 0}}}, 4000), 1},
      {"IFD offset near 2^32", exifPayload(false, {{274, 3, 1, {6, 0, 0, 0}}}, 0xFFFFFFF0u), 1},
      {"value bytes cut off",
       [] {
         auto p = exifPayload(false, {{274, 3, 1, {6, 0, 0, 0}}});
         p.resize(p.size() - 4);
         return p;
       }(),
       1},
      {"bad byte-order mark",
       [] {
         auto p = exifPayload(false, {{274, 3, 1, {6, 0, 0, 0}}});
         p[6] = 'X';
         return p;
       }(),
       1},
      {"not Exif (XMP)", {'h', 't', 't', 'p', ':', '/', '/'}, 1},
      {"empty", {}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exifOrientation(c.payload), c.expected) << c.what;
  }
}

// 150 x 70 spans several 64-pixel tiles with ragged edges. Undoing each
// transform with its inverse must give back the original, and the eight
// results must all differ (none may silently be another's copy).
TEST(ExifOrientation, TransformsUndoAcrossTileEdges) {
  const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  const Image original = rawNoisePicture(150, 70, 7);
  std::vector<Image> results;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    Image turned = applyOrientation(original.clone(), o);
    EXPECT_EQ(turned.width(), o >= 5 ? 70 : 150);
    const Image back = applyOrientation(turned.clone(), inverse[o]);
    EXPECT_TRUE(samePixels(back, original));
    for (const Image& earlier : results) {
      EXPECT_FALSE(earlier.width() == turned.width() &&
                   std::equal(earlier.data(), earlier.data() + earlier.byteSize(), turned.data()));
    }
    results.push_back(std::move(turned));
  }
}

}  // namespace
}  // namespace tovi::testing
