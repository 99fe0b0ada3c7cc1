// AVIF, HEIF, JPEG XL and SVG: each decoded against its own library's tool
// and against the picture it was made from, turned upright, with alpha and
// more than 8 bits; damaged and lying files ending in one line (how SVG is
// drawn is in svg_test.cc). The fixtures and references come from
// tests/data/sources/make_modern_fixtures.sh.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/decode_fixtures.h"
#include "support/pictures.h"
#include "sources/formats/format_list.h"
#include "support/sanitizers.h"

namespace tovi::testing {
namespace {

using Data = std::vector<std::uint8_t>;

struct Case {
  const char* file;
  const char* reference;
  double minPsnr;
};

// Against the format's own decoder, our pixels are the library's: only the
// last step to 8 bits may round differently. Against the source, what
// lossy coding at high quality loses (40-60 dB here) is allowed, and no
// more; a turned, mirrored, channel-swapped or wrongly scaled picture
// scores far below (under 15 dB).
const Case decodeCases[] = {
    {"avif_rgb.avif", "avif_rgb.ref.png", 45},
    {"avif_rgb.avif", "modern_quadrants.png", 40},
    {"avif_alpha.avif", "avif_alpha.ref.png", 45},
    {"avif_alpha.avif", "modern_alpha.png", 40},
    {"avif_10bit.avif", "avif_10bit.ref.png", 45},
    {"avif_10bit.avif", "modern_gradient16.png", 40},
    {"avif_12bit_420.avif", "avif_12bit_420.ref.png", 45},
    {"avif_12bit_420.avif", "modern_gradient16.png", 40},
    // Made from the quadrants turned by ImageMagick, which the file's irot
    // and imir properties must undo.
    {"avif_irot1.avif", "avif_irot1.ref.png", 40},
    {"avif_irot3_imir0.avif", "avif_irot3_imir0.ref.png", 40},
    // The first of two frames; the second is its mirror image.
    {"avif_sequence.avif", "modern_quadrants.png", 40},
    {"heif_rgb.heic", "heif_rgb.ref.png", 45},
    {"heif_rgb.heic", "modern_quadrants.png", 40},
    {"heif_alpha.heic", "heif_alpha.ref.png", 45},
    {"heif_alpha.heic", "modern_alpha.png", 40},
    {"heif_10bit.heic", "heif_10bit.ref.png", 45},
    {"heif_10bit.heic", "modern_gradient16.png", 40},
    {"heif_orientation_6.heic", "heif_orientation_6.ref.png", 45},
    {"heif_orientation_7.heic", "heif_orientation_7.ref.png", 45},
    // heif_rgb's one-tile grid as an overlay, and with its canvas in 32-bit
    // fields (make_heif_derived.py).
    {"heif_overlay.heic", "heif_rgb.ref.png", 45},
    {"heif_grid_wide.heic", "heif_rgb.ref.png", 45},
    {"jxl_rgb.jxl", "jxl_rgb.ref.png", 45},
    {"jxl_rgb.jxl", "modern_quadrants.png", 38},
    {"jxl_alpha.jxl", "jxl_alpha.ref.png", 45},
    {"jxl_alpha.jxl", "modern_alpha.png", 40},
    {"jxl_16bit.jxl", "jxl_16bit.ref.png", 45},
    {"jxl_16bit.jxl", "modern_gradient16.png", 40},
    // A JPEG recompressed into a container, its EXIF orientation 6 carried
    // over: upright, as our JPEG decoder shows the JPEG itself.
    {"jxl_orientation_6.jxl", "jxl_orientation_6.ref.png", 45},
    {"jxl_orientation_6.jxl", "jpeg_orientation_6.ref.png", 40},
    {"svg_shapes.svg", "svg_shapes.ref.png", 45},
    {"svg_shapes.svgz", "svg_shapes.ref.png", 45},
};

TEST(ModernFormats, DecodeLikeTheirOwnToolsAndTheirSources) {
  for (const Case& c : decodeCases) {
    SCOPED_TRACE(std::string(c.file) + " against " + c.reference);
    const Image got = decodeFixture(c.file);
    const Image want = decodeFixture(c.reference);
    ASSERT_EQ(got.width(), want.width());
    ASSERT_EQ(got.height(), want.height());
    EXPECT_GE(psnrRgba(got, want), c.minPsnr);
  }
}

TEST(ModernFormats, FixturesAreTheVariantsNamed) {
  // Alpha that really varies, and sources that 8 bits cannot hold.
  for (const char* file : {"avif_alpha.avif", "heif_alpha.heic", "jxl_alpha.jxl"}) {
    const Image image = decodeFixture(file);
    int low = 255, high = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        low = std::min<int>(low, image.pixel(x, y)[3]);
        high = std::max<int>(high, image.pixel(x, y)[3]);
      }
    }
    EXPECT_LT(low, 16) << file;
    EXPECT_GT(high, 240) << file;
  }
  const Data gradient = readFixture("modern_gradient16.png");
  EXPECT_EQ(gradient[24], 16) << "bit depth of the 16-bit source";
  EXPECT_EQ(sniffFormat(readFixture("avif_rgb.avif")), &avifFormat);
  EXPECT_EQ(sniffFormat(readFixture("heif_rgb.heic")), &heifFormat);
  EXPECT_EQ(readFixture("jxl_rgb.jxl")[0], 0xFF) << "a bare codestream";
  EXPECT_EQ(readFixture("jxl_orientation_6.jxl")[4], 'J') << "a container";
}

// A file whose major brand is the general mif1 is told by its compatible
// brands: AVIF goes to libavif, anything else HEIF to libheif.
TEST(ModernFormats, BrandsChooseTheDecoder) {
  const auto ftyp = [](std::string_view major, std::string_view compatible) {
    std::string box = std::string("\0\0\0", 3) + static_cast<char>(16 + compatible.size()) + "ftyp";
    box += std::string(major) + std::string(4, '\0') + std::string(compatible);
    return Data(box.begin(), box.end());
  };
  EXPECT_EQ(sniffFormat(ftyp("avif", "mif1miaf")), &avifFormat);
  EXPECT_EQ(sniffFormat(ftyp("mif1", "miafavif")), &avifFormat);
  EXPECT_EQ(sniffFormat(ftyp("avis", "")), &avifFormat);
  EXPECT_EQ(sniffFormat(ftyp("mif1", "heic")), &heifFormat);
  EXPECT_EQ(sniffFormat(ftyp("heic", "")), &heifFormat);
  EXPECT_EQ(sniffFormat(ftyp("isom", "mp41")), nullptr);
  EXPECT_EQ(decodeFailure(ftyp("isom", "mp41")), "image: unknown format");
}

void putBits(Data& out, int& bit, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i, ++bit) {
    if (bit % 8 == 0) out.push_back(0);
    out.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (bit % 8));
  }
}

// A bare JPEG XL codestream whose size header claims width x height.
Data jxlHeader(std::uint32_t width, std::uint32_t height) {
  Data out = {0xFF, 0x0A};
  int bit = 0;
  putBits(out, bit, 0, 1);           // not a multiple of 8
  putBits(out, bit, 3, 2);           // 30-bit height
  putBits(out, bit, height - 1, 30);
  putBits(out, bit, 0, 3);           // no aspect ratio: a width follows
  putBits(out, bit, 3, 2);
  putBits(out, bit, width - 1, 30);
  putBits(out, bit, 1, 1);           // all metadata at its defaults
  out.resize(out.size() + 64, 0);
  return out;
}

// Every ispe (picture size) property of a HEIF or AVIF file set to claim
// width x height.
Data withIspe(Data data, std::uint32_t width, std::uint32_t height) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  for (std::size_t at = text.find("ispe"); at != std::string_view::npos;
       at = text.find("ispe", at + 1)) {
    for (int i = 0; i < 4; ++i) {
      data[at + 8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
      data[at + 12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
  }
  return data;
}

// A few hundred bytes claiming 100000 x 100000 pixels are refused before
// any pixel buffer exists (under ASan, a 40 GB attempt would be reported).
TEST(ModernFormats, HeadersClaimingHugeSizesAreRefused) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>";
  EXPECT_EQ(decodeFailure(withIspe(readFixture("heif_rgb.heic"), 100000, 100000)),
            "image: too large (100000x100000 pixels)");
  EXPECT_EQ(decodeFailure(jxlHeader(100000, 100000)), "image: too large (100000x100000 pixels)");
  EXPECT_EQ(decodeFailure(Data(svg.begin(), svg.end())), "image: too large (100000x100000 pixels)");
  // libavif refuses it itself, in the same parse that reads the size.
  EXPECT_EQ(decodeFailure(withIspe(readFixture("avif_rgb.avif"), 100000, 100000)),
            "avif: BMFF parsing failed: Item ID [1] dimensions are too large [100000x100000]");
  // Drawn for the terminal, the same SVG needs only the terminal's pixels.
  const ReducedPicture drawn = decodeBytesForSize(
      Data(svg.begin(), svg.end()), [](int, int) { return std::pair{80, 80}; });
  EXPECT_EQ(drawn.image.width(), 80);
  EXPECT_EQ(drawn.width, 100000);
}

// heif-enc keeps the data of every grid it writes in the idat box, eight
// bytes each: version, flags, rows - 1, columns - 1, canvas width, height.
Data withGridCanvas(Data data, int grid, std::uint16_t width, std::uint16_t height) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::size_t at = text.find("idat") + 4 + 8 * static_cast<std::size_t>(grid) + 4;
  data.at(at) = static_cast<std::uint8_t>(width >> 8);
  data.at(at + 1) = static_cast<std::uint8_t>(width);
  data.at(at + 2) = static_cast<std::uint8_t>(height >> 8);
  data.at(at + 3) = static_cast<std::uint8_t>(height);
  return data;
}

// The first four-character code `from` in the file made `to`.
Data renamed(Data data, std::string_view from, std::string_view to) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::copy(to.begin(), to.end(), data.begin() + static_cast<long>(text.find(from)));
  return data;
}

// libheif hands over the coded picture whatever size the item's ispe
// gives, and composes a grid or overlay on whatever canvas its data
// declares (a few bytes claiming 16384 x 12288 cost 1.4 GB): a file whose
// sizes disagree, either way, is refused before anything is decoded.
TEST(ModernFormats, HeifSizesThatDisagreeAreRefused) {
  const Image coded = decodeFixture("heif_coded.heic");
  const int w = coded.width(), h = coded.height();
  const std::pair<int, int> claims[] = {{2 * w, h}, {w / 2, h}, {w, h + 1}, {w, h / 2}};
  for (const auto& [cw, ch] : claims) {
    const std::string size = std::to_string(cw) + "x" + std::to_string(ch);
    EXPECT_EQ(decodeFailure(withIspe(readFixture("heif_coded.heic"), static_cast<std::uint32_t>(cw),
                               static_cast<std::uint32_t>(ch))),
              "heif: invalid format: coded picture of " + std::to_string(w) + "x" + std::to_string(h) +
                  " for an item of " + size)
        << size;
  }

  struct Derived {
    Data file;
    const char* error;
  };
  const Derived cases[] = {
      {withIspe(readFixture("heif_rgb.heic"), 128, 48),
       "heif: invalid format: grid of 64x48 for an item of 128x48"},
      {withGridCanvas(readFixture("heif_rgb.heic"), 0, 64, 49),
       "heif: invalid format: grid of 64x49 for an item of 64x48"},
      {withGridCanvas(readFixture("heif_rgb.heic"), 0, 16384, 12288),
       "heif: invalid format: grid of 16384x12288 for an item of 64x48"},
      {withIspe(readFixture("heif_overlay.heic"), 64, 96),
       "heif: invalid format: overlay of 64x48 for an item of 64x96"},
      // The alpha picture is a grid of its own, the second in idat.
      {withGridCanvas(readFixture("heif_alpha.heic"), 1, 65, 48),
       "heif: invalid format: auxiliary grid of 65x48 for an item of 64x48"},
      // An overlay or identity made from an item that is not a picture, or
      // that is not there: libheif stopped the process on an assertion.
      {renamed(readFixture("heif_overlay.heic"), "infe", "in9e"),
       "heif: invalid format: item 2 is made from item 1, which is no picture"},
      {renamed(renamed(readFixture("heif_rgb.heic"), "grid", "iden"), "hvc1", "Exif"),
       "heif: invalid format: item 2 is made from item 1, which is no picture"},
  };
  // Two files joined: libheif reads the second's meta box, not the first's.
  Data joined = readFixture("heif_rgb.heic");
  const Data second = readFixture("../hostile/heif_overlay_16384x12288.heic");
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(decodeFailure(joined), "heif: invalid format: overlay of 16384x12288 for an item of 64x48");
  for (const Derived& c : cases) EXPECT_EQ(decodeFailure(c.file), c.error);
  // A turned picture's ispe as libheif writes it (turned) still agrees.
  EXPECT_EQ(decodeFixture("heif_orientation_6.heic").width(), 48);
}

// Decoded after the heap was left holding `fill`: blocks of the sizes a
// small picture's planes take, written and freed, for the decoder's
// allocations to reuse.
Image decodeAfterHeapHeld(const Data& file, std::uint8_t fill) {
  std::vector<void*> blocks;
  for (std::size_t size = 1024; size <= (std::size_t{1} << 20); size += size / 4) {
    void* block = std::malloc(size);
    std::memset(block, fill, size);
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
  return decodeBytes(file);
}

// libde265 leaves the part of a picture that a damaged slice never
// reached unwritten, and says nothing. Those pixels must not be whatever
// the heap held before (other files' bytes, this process's own data), so
// they may not change with it.
TEST(ModernFormats, HeifUnwrittenPixelsDoNotShowTheHeap) {
  if (sanitizedBuild) GTEST_SKIP() << "the sanitizers' allocators are not glibc's";
  const Data damaged = readFixture("../hostile/heif_cut_slice.heic");
  const Image first = decodeAfterHeapHeld(damaged, 0x00);
  for (std::uint8_t fill : {0xFF, 0x35, 0xC8}) {
    const Image again = decodeAfterHeapHeld(damaged, fill);
    ASSERT_EQ(again.width(), first.width());
    ASSERT_EQ(again.height(), first.height());
    EXPECT_EQ(std::memcmp(again.data(), first.data(), first.byteSize()), 0) << int{fill};
  }
}

const char* const modernFixtureNames[] = {
    "avif_rgb.avif", "avif_alpha.avif",       "avif_10bit.avif", "avif_irot1.avif",
    "heif_rgb.heic", "heif_orientation_6.heic", "heif_overlay.heic", "jxl_rgb.jxl", "jxl_alpha.jxl",
    "jxl_orientation_6.jxl", "svg_shapes.svg", "svg_shapes.svgz",
};

// Every prefix of every fixture, and each with random bytes overwritten:
// a picture or one line naming the format, nothing else. Up to half the
// file nothing can be complete.
TEST(ModernFormats, CutAndDamagedFilesEndInOneLine) {
  std::mt19937 rng(1234);
  for (const char* file : modernFixtureNames) {
    SCOPED_TRACE(file);
    const Data whole = readFixture(file);
    const std::string format = std::string(file).substr(0, std::string(file).find('_'));
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const std::string error = decodeFailure(Data(whole.begin(), whole.begin() + static_cast<long>(n)));
      ASSERT_EQ(error.find('\n'), std::string::npos) << n << " bytes: " << error;
      if (n <= whole.size() / 2) {
        ASSERT_NE(error, "(decoded)") << n << " bytes";
        const bool named = error.rfind(format + ": ", 0) == 0 || error == "image: unknown format";
        ASSERT_TRUE(named) << n << " bytes: " << error;
      }
      // Cut in the middle of the coded picture, as the older formats say.
      if (n == whole.size() / 2 && (format == "avif" || format == "jxl")) {
        EXPECT_EQ(error, format + ": unexpected EOF");
      }
    }
    for (int round = 0; round < 100; ++round) {
      Data damaged = whole;
      for (int i = 0, hits = 1 + static_cast<int>(rng() % 8); i < hits; ++i) {
        damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
      }
      const std::string error = decodeFailure(damaged);
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tovi::testing
