// Small files that once cost far more than their size: pictures whose
// headers claim millions of pixels, and a damaged stream a library
// commented on. Each is kept with the outcome it must have and the most
// memory its run may take (measured on the child, so only in builds without
// sanitizers, whose shadow memory would count too).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/measured_run.h"
#include "e2e/run_binary.h"
#include "support/sanitizers.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

struct Fixture {
  const char* file;
  int status;
  const char* err;  // exact; null: one line from the decoder the name begins with
  long maxMiB;
};

void PrintTo(const Fixture& fixture, std::ostream* os) { *os << fixture.file; }

const Fixture hostileFixtureFiles[] = {
    // 16 x 15,925,260 pixels in 346 bytes: 40 columns would be 19,906,575
    // rows, refused before the canvas is allocated (it took 3 GB first).
    {"webp_anim_16x15925260.webp", 1,
     "Error rendering image: 40x19906575 cells do not fit in memory\n", 64},
    // A 16384 x 16384 canvas around a small first frame: the canvas, no
    // more (three canvases' worth went to the demuxer's copies and ours).
    {"webp_anim_16384x16384.webp", 0, "", 1300},
    // A 65535 x 4096 screen around a 16 x 12 frame, drawn nearly flat: the
    // resampler held premultiplied rows of the whole screen per thread
    // (5 GB).
    {"gif_screen_65535x4096.gif", 0, "", 1300},
    // RLE8 claiming 7,995,408 x 12 pixels over 312 bytes (1.4 GB).
    {"bmp_rle8_7995408x12.bmp", 0, "", 800},
    // An AVIF whose ispe claims 16384 x 16384 over a 16 x 12 stream:
    // libavif's planes at that size and our picture would pass the
    // budget together (1.8 GB), so it is refused before either.
    {"avif_ispe_16384x16384.avif", 1,
     "Error loading image: image: too large (16384x16384 pixels)\n", 64},
    // 366 bytes of AV1 coding a flat 2233 x 23344 picture that dav1d
    // really decodes (found by fuzzing): within the budget, so shown, with
    // libavif's planes and ours (561 MiB).
    {"avif_flat_2233x23344.avif", 0, "", 700},
    // 47 KB of lossless JPEG XL coding a flat 16384 x 16384 picture: libjxl's
    // own planes (about 4 bytes a pixel) with ours pass the budget, so it
    // is refused before either (it took 1 GiB and 4 s).
    {"jxl_flat_16384x16384.jxl", 1,
     "Error loading image: image: too large (16384x16384 pixels)\n", 64},
    // A one-tile grid, and an overlay, of 64 x 48 whose item data declares
    // a canvas of 16384 x 12288: libheif allocated it (1.4 GB, 9 s) before
    // any check of ours.
    {"heif_grid_16384x12288.heic", 1,
     "Error loading image: heif: invalid format: grid of 16384x12288 for an item of 64x48\n", 64},
    {"heif_overlay_16384x12288.heic", 1,
     "Error loading image: heif: invalid format: overlay of 16384x12288 for an item of 64x48\n",
     64},
    // Damaged AV1 and HEVC streams: dav1d's and libde265's own diagnostic
    // lines stay off standard error.
    {"avif_damaged_obu.avif", 1, nullptr, 200},
    {"heif_damaged_sps.heic", 1, nullptr, 200},
    // A slice cut short (found by fuzzing): shown, the part libde265 never
    // reached in one flat colour rather than the heap's old contents.
    {"heif_cut_slice.heic", 0, "", 64},
};

// One test each: under the sanitizers the canvases alone take a minute.
class HostileFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(HostileFixtures, EndAsExpectedWithinTheirMemory) {
  const Fixture& c = GetParam();
  const MeasuredRun r =
      runMeasured({"--mode", "rgb", "--width", "40", dataPath(std::string("hostile/") + c.file)});
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.err != nullptr) {
    EXPECT_EQ(r.err, c.err);
  } else {
    const std::string format(c.file, std::string_view(c.file).find('_'));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("Error loading image: " + format + ": ", 0), 0u) << r.err;
  }
  if (!sanitizedBuild) {
    EXPECT_LT(r.peakKiB, c.maxMiB * 1024) << "peak " << r.peakKiB / 1024 << " MiB";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFixtures, ::testing::ValuesIn(hostileFixtureFiles),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tovi::testing
