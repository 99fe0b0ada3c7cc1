// AVIF, HEIF, JPEG XL and SVG through the real binary: from every source,
// with their libraries (and those of GIF, TIFF and WebP) loaded only when
// such a picture arrives, and one line that names the package when a
// library is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "support/read_file.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

const char* const pictureNames[] = {
    "sources/avif_alpha.avif", "sources/heif_orientation_6.heic", "sources/jxl_orientation_6.jxl",
    "sources/svg_shapes.svg",  "sources/svg_shapes.svgz",
};

// A file named, --input, and standard input all show the same picture.
TEST(ModernFormatsBinary, EverySourceShowsThem) {
  for (const char* picture : pictureNames) {
    SCOPED_TRACE(picture);
    const std::string path = dataPath(picture);
    const RunResult named = runTovi({"-m", "ascii", "-w", "20", path});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "");
    EXPECT_GT(named.out.size(), 40u);

    const RunResult input = runTovi({"-m", "ascii", "-w", "20", "--input", path});
    EXPECT_EQ(input.status, 0) << input.err;
    EXPECT_EQ(input.out, named.out);

    RunOptions piped;
    piped.args = {"-m", "ascii", "-w", "20", "-"};
    piped.stdinData = readFile(path);
    const RunResult fromStdin = runTovi(piped);
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, named.out);
  }
}

// Turned pictures are shown upright: taller than wide.
TEST(ModernFormatsBinary, TurnedPicturesAreShownUpright) {
  for (const char* picture : {"sources/heif_orientation_6.heic", "sources/jxl_orientation_6.jxl",
                              "sources/avif_irot1.avif"}) {
    const RunResult r = runTovi({"-m", "ascii", "-w", "12", dataPath(picture)});
    ASSERT_EQ(r.status, 0) << picture << ": " << r.err;
    const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
    // 12 columns of a 3:4 picture, at two pixels per column-height ratio.
    EXPECT_GT(lines, 6) << picture << "\n" << r.out;
  }
}

// Cut short or damaged, a picture ends the run with one line at most: the
// libraries' own diagnostics never reach standard error.
TEST(ModernFormatsBinary, DamagedFilesEndInOneLine) {
  std::mt19937 rng(99);
  for (const char* picture : pictureNames) {
    const std::string whole = readFile(dataPath(picture));
    for (int round = 0; round < 12; ++round) {
      std::string damaged = whole;
      if (round % 3 == 0) {
        damaged.resize(rng() % whole.size());
      } else {
        for (int i = 0, hits = 1 + static_cast<int>(rng() % 8); i < hits; ++i) {
          damaged[rng() % damaged.size()] = static_cast<char>(rng());
        }
      }
      RunOptions piped;
      piped.args = {"-m", "ascii", "-w", "10", "-"};
      piped.stdinData = damaged;
      const RunResult r = runTovi(piped);
      SCOPED_TRACE(std::string(picture) + ", round " + std::to_string(round));
      ASSERT_EQ(r.signal, 0);
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), r.status) << r.err;
    }
  }
}

// A thin SVG shown in pixels: the width it is drawn at rounds to nothing and
// becomes one pixel, instead of the run ending in "out of memory".
TEST(ModernFormatsBinary, ThinDrawingIsShown) {
  RunOptions o;
  o.args = {"-m", "tgp", "-h", "10", "-"};
  o.stdinData =
      "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='100000'>"
      "<rect width='1' height='100000' fill='red'/></svg>";
  const RunResult r = runTovi(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\x1b_Ga=T,f=100,t=d,m=")) << r.out.substr(0, 40);
}

// Where a decoder library cannot be used (here an empty library of the
// same name comes first on the search path), the run ends with one line
// naming the package, and pictures of other formats still show.
TEST(ModernFormatsBinary, MissingLibraryIsOneLineNamingThePackage) {
  const std::map<std::string, std::string> env = {{"LD_LIBRARY_PATH", TOVI_FAKE_LIBRARY_DIR}};
  const struct {
    const char* picture;
    const char* message;
  } cases[] = {
      {"sources/avif_rgb.avif", "AVIF needs libavif (Debian package libavif15)"},
      {"sources/heif_rgb.heic", "HEIF needs libheif (Debian package libheif1)"},
      {"sources/jxl_rgb.jxl", "JPEG XL needs libjxl (Debian package libjxl0.7)"},
      {"sources/svg_shapes.svg", "SVG needs librsvg (Debian package librsvg2-2)"},
      {"sources/gif_plain.gif", "GIF needs giflib (Debian package libgif7)"},
      {"sources/tiff_le.tif", "TIFF needs libtiff (Debian package libtiff6)"},
      {"sources/webp_lossy.webp", "WebP needs libwebp (Debian package libwebp7)"},
      {"sources/webp_anim.webp", "WebP needs libwebp (Debian package libwebp7)"},
  };
  for (const auto& c : cases) {
    RunResult r = runTovi({"-m", "ascii", dataPath(c.picture)}, env);
    EXPECT_EQ(r.status, 1) << c.picture;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error loading image: ") + c.message + "\n");

    RunOptions piped;
    piped.args = {"-m", "ascii", "-"};
    piped.env = env;
    piped.stdinData = readFile(dataPath(c.picture));
    r = runTovi(piped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error decoding image from stdin: ") + c.message + "\n");
  }
  const RunResult png = runTovi({"-m", "ascii", "-w", "4", dataPath("app/quad.png")}, env);
  EXPECT_EQ(png.status, 0) << png.err;
}

// The decoder libraries of every format but JPEG and PNG (and what they
// pull in) are opened at run time only, so a plain run starts without them.
TEST(ModernFormatsBinary, DecoderLibrariesAreNotLinked) {
  int status = 0;
  const std::string needed = captureCommand("readelf -d " + binaryPath(), &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(needed.find("NEEDED"), std::string::npos);
  for (const char* library : {"libavif", "libheif", "libjxl", "librsvg", "libcairo", "libglib",
                              "libgobject", "libdav1d", "libde265", "libgif", "libtiff", "libwebp",
                              "libzstd", "liblzma"}) {
    EXPECT_EQ(needed.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace tovi::testing
