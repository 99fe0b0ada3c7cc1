// A progressive JPEG shown at 1/8 of its size is decoded without the AC
// scans of its full-resolution components; the pixels must be exactly those
// of the whole file at 1/8, as djpeg (libjpeg-turbo's own tool, reading
// every scan) gives them, for the scan scripts encoders write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/decode_fixtures.h"
#include "sources/formats/format_list.h"
#include "sources/formats/jpeg_dc_scans.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

using Data = std::vector<std::uint8_t>;

// A binary PNM (P5 grey or P6 colour, 8 bits) as RGBA.
Image readPnm(const std::string& path) {
  const Data bytes = readFileBytes(path);
  std::string header(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  std::istringstream in(header);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  const int channels = magic == "P6" ? 3 : 1;
  Image image = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = bytes.data() + start + (static_cast<std::size_t>(y) * w + x) * channels;
      std::uint8_t* q = image.pixel(x, y);
      q[0] = p[0];
      q[1] = p[channels == 3 ? 1 : 0];
      q[2] = p[channels == 3 ? 2 : 0];
      q[3] = 255;
    }
  }
  return image;
}

int run(const std::string& command) { return std::system(command.c_str()); }

// Successive approximation of the DC coefficient (a first pass and a
// refinement), AC bands split and refined, as careful encoders write.
const char* const refinedScansScript =
    "0,1,2: 0-0, 0, 1 ;\n0: 1-5, 0, 2 ;\n2: 1-63, 0, 1 ;\n1: 1-63, 0, 1 ;\n0: 6-63, 0, 2 ;\n"
    "0: 1-63, 2, 1 ;\n0,1,2: 0-0, 1, 0 ;\n2: 1-63, 1, 0 ;\n1: 1-63, 1, 0 ;\n0: 1-63, 1, 0 ;\n";
// One DC scan per component, none interleaved, between the AC scans.
const char* const separateDcScansScript =
    "0: 0-0, 0, 0 ;\n0: 1-63, 0, 0 ;\n1: 0-0, 0, 0 ;\n2: 0-0, 0, 0 ;\n1: 1-63, 0, 0 ;\n"
    "2: 1-63, 0, 0 ;\n";

TEST(JpegDcScans, AtOneEighthTheDcScansGiveTheWholeFilesPixels) {
  ScratchDir dir("tovi-dc-scans");
  // A textured photo, so that the AC scans carry most of the file.
  const std::string source = dir.file("source.ppm");
  ASSERT_EQ(run("convert /usr/share/backgrounds/mate/nature/Wood.jpg -resize 1000x750! -strip " +
                source),
            0);
  std::ofstream(dir.file("refined.txt")) << refinedScansScript;
  std::ofstream(dir.file("separate.txt")) << separateDcScansScript;
  const struct {
    const char* name;
    std::string options;
  } cases[] = {
      {"default script, 4:2:0", "-progressive"},
      {"4:4:4", "-progressive -sample 1x1"},
      {"restart marker every row", "-progressive -restart 1"},
      {"restart every 3 blocks", "-progressive -restart 3B"},
      {"greyscale", "-progressive -grayscale"},
      {"DC refined by successive approximation", "-scans " + dir.file("refined.txt")},
      {"DC scans not interleaved", "-scans " + dir.file("separate.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = dir.file("p.jpg");
    const std::string reference = dir.file("ref.pnm");
    ASSERT_EQ(run("cjpeg -quality 90 " + c.options + " -outfile " + jpeg + " " + source), 0);
    ASSERT_EQ(run("djpeg -scale 1/8 -pnm -outfile " + reference + " " + jpeg), 0);
    const Data bytes = readFileBytes(jpeg);

    // The first component is always drawn 1 x 1 at this scale.
    Data dcOnly;
    const int luma[] = {1};
    ASSERT_TRUE(dropAcScans(bytes, luma, dcOnly));
    EXPECT_LT(dcOnly.size() * 3, bytes.size() * 2) << "the AC scans were not left out";

    const TargetSize sixteenth = [](int w, int h) { return std::pair{w / 16, h / 16}; };
    const ReducedPicture got = jpegFormat.decode(bytes, {&sixteenth});
    EXPECT_EQ(got.width, 1000);
    EXPECT_EQ(got.height, 750);
    EXPECT_TRUE(samePixels(got.image, readPnm(reference)));
  }
}

// Anything but a progressive file whose markers lead to its end is decoded
// whole.
TEST(JpegDcScans, OtherFilesAreLeftWhole) {
  Data out;
  const int luma[] = {1};
  EXPECT_FALSE(dropAcScans(readFixture("jpeg_baseline.jpg"), luma, out));
  Data progressive = readFixture("jpeg_progressive.jpg");
  EXPECT_TRUE(dropAcScans(progressive, luma, out));
  EXPECT_FALSE(dropAcScans(progressive, {}, out)) << "nothing to leave out";
  progressive.resize(progressive.size() / 2);
  EXPECT_FALSE(dropAcScans(progressive, luma, out)) << "cut short";
  EXPECT_FALSE(dropAcScans(Data{0xFF, 0xD8, 0x00, 0x00}, luma, out));
  EXPECT_FALSE(dropAcScans(Data{}, luma, out));
}

// Cut or damaged, a progressive file drawn at 1/8 gives a picture or one
// DecodeError; the scan walk never reads outside the data (ASan checks).
TEST(JpegDcScans, CutAndDamagedFilesEndInOneError) {
  const Data whole = readFixture("jpeg_progressive.jpg");
  const TargetSize eighth = [](int w, int h) { return std::pair{std::max(1, w / 16), std::max(1, h / 16)}; };
  const auto outcome = [&](const Data& data) {
    try {
      jpegFormat.decode(data, {&eighth});
      return std::string("(decoded)");
    } catch (const DecodeError& e) {
      return std::string(e.what());
    }
  };
  ASSERT_EQ(outcome(whole), "(decoded)");
  std::mt19937 rng(5);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::string error = outcome(Data(whole.begin(), whole.begin() + static_cast<long>(n)));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  for (int round = 0; round < 300; ++round) {
    Data damaged = whole;
    for (int i = 0, hits = 1 + static_cast<int>(rng() % 6); i < hits; ++i) {
      damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    }
    EXPECT_EQ(outcome(damaged).find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace tovi::testing
