// A single Kitty picture's rows made while its JPEG is decoded, against the
// same picture prepared and encoded whole: real JPEGs made by cjpeg, decoded
// by the real decoder with the rows followed on their worker.
#include "pixel/rows_made_ahead.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "environment/environment.h"
#include "io/output_sink.h"
#include "pixel/drawing_memory.h"
#include "pixel/inline_image.h"
#include "sources/decode.h"
#include "support/captured_sink.h"
#include "support/drawing_plans.h"
#include "support/scratch_dir.h"

namespace tovi {
namespace {

TerminalProfile kittyTerminal() { return TerminalProfile::fromEnvironment(Environment()); }

// A photo-like JPEG (gradients and a pattern, so that every PNG filter
// gets chosen somewhere) of width x height.
std::string makeJpeg(const testing::ScratchDir& dir, const std::string& name, int width, int height,
                     bool progressive) {
  const std::string ppm = dir.file(name + ".ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6 " << width << " " << height << " 255\n";
    std::string row(static_cast<std::size_t>(width) * 3, '\0');
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        row[3 * x] = static_cast<char>(x * 255 / width);
        row[3 * x + 1] = static_cast<char>((x * y / 7) ^ (y * 3));
        row[3 * x + 2] = static_cast<char>(y * 255 / height);
      }
      out << row;
    }
  }
  const std::string jpeg = dir.file(name + ".jpg");
  const std::string command = std::string("cjpeg -quality 85 ") + (progressive ? "-progressive " : "") +
                              "-outfile " + jpeg + " " + ppm;
  if (std::system(command.c_str()) != 0) return {};
  return jpeg;
}

struct Drawn {
  int status = 0;
  std::string text;
  bool madeAhead = false;
};

// The JPEG decoded (reduced as the run reduces it) with its rows followed,
// then drawn by the plan with those rows, or drawn whole.
Drawn draw(const std::string& jpeg, int width, int height, bool withRowsAhead, double room = 1e12) {
  const DrawingPlan base =
      testing::singlePicturePlan(Mode::tgp, width, height, Turn(), false, kittyTerminal(), room);
  PngRowsWhileDecoding rows([&](int, int) -> const DrawingPlan& { return base; });
  const ReducedPicture picture = decodeFileForSize(
      jpeg, [&](int, int) { return std::pair{width, height}; }, withRowsAhead ? &rows : nullptr);
  DrawingPlan plan = base;
  plan.rowsAhead = withRowsAhead ? rows.finish() : nullptr;
  Drawn drawn;
  drawn.madeAhead = plan.rowsAhead != nullptr;
  CapturedSink capture;
  drawn.status = printTGP(picture.image, plan, capture.sink());
  drawn.text = capture.text();
  return drawn;
}

TEST(RowsMadeAhead, SendTheBytesOfThePictureDrawnWhole) {
  testing::ScratchDir dir("tovi-rows-ahead");
  struct Case {
    const char* what;
    int jpegW, jpegH;
    bool progressive;
    int width, height;  // the drawn size
  } cases[] = {
      {"reduced by the decoder", 1600, 1200, false, 401, 299},
      {"a strip two rows high", 1200, 40, false, 600, 2},
      {"one column", 300, 500, false, 1, 200},
      {"enlarged", 120, 90, false, 333, 250},
      {"at its own size", 240, 180, false, 240, 180},
  };
  for (const Case& c : cases) {
    const std::string jpeg = makeJpeg(dir, "photo", c.jpegW, c.jpegH, c.progressive);
    ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
    const Drawn ahead = draw(jpeg, c.width, c.height, true);
    const Drawn whole = draw(jpeg, c.width, c.height, false);
    EXPECT_TRUE(ahead.madeAhead) << c.what;
    EXPECT_EQ(ahead.status, 0) << c.what;
    EXPECT_EQ(whole.status, 0) << c.what;
    EXPECT_FALSE(whole.text.empty()) << c.what;
    EXPECT_TRUE(ahead.text == whole.text)
        << c.what << ": " << ahead.text.size() << " bytes against " << whole.text.size();
  }
}

// A progressive JPEG's rows come out only once the decoder holds the whole
// file's coefficients: it is drawn whole, after they are freed.
TEST(RowsMadeAhead, ProgressiveJpegIsDrawnWhole) {
  testing::ScratchDir dir("tovi-rows-ahead");
  const std::string jpeg = makeJpeg(dir, "photo", 1000, 700, true);
  ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
  const Drawn ahead = draw(jpeg, 360, 252, true);
  EXPECT_FALSE(ahead.madeAhead);
  EXPECT_EQ(ahead.status, 0);
  EXPECT_EQ(ahead.text, draw(jpeg, 360, 252, false).text);
}

// Beyond the room, the rows made ahead are given up and the picture
// refused as it is drawn whole.
TEST(RowsMadeAhead, BeyondTheRoomThePictureIsRefusedAsWhole) {
  testing::ScratchDir dir("tovi-rows-ahead");
  const std::string jpeg = makeJpeg(dir, "photo", 800, 600, false);
  ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
  for (const bool ahead : {true, false}) {
    EXPECT_THROW(draw(jpeg, 400, 300, ahead, 1024), DrawingMemoryError) << ahead;
  }
}

// Only the single picture sent as one PNG, resampled and neither turned
// nor inverted, outside a multiplexer, has its rows made ahead.
TEST(RowsMadeAhead, PlannedOnlyWhereTheBytesCanBeTheSame) {
  Environment iterm;
  iterm.set("TERM_PROGRAM", "iTerm.app");
  struct Case {
    const char* what;
    Mode mode;
    int width;
    int turn;
    bool invert;
    TerminalProfile terminal;
    bool expected;
  } cases[] = {
      {"kitty, resampled", Mode::tgp, 400, 0, false, kittyTerminal(), true},
      {"at its own size", Mode::tgp, 0, 0, false, kittyTerminal(), false},
      {"turned", Mode::tgp, 400, 90, false, kittyTerminal(), false},
      {"turned upside down", Mode::tgp, 400, 180, false, kittyTerminal(), false},
      {"inverted", Mode::tgp, 400, 0, true, kittyTerminal(), false},
      {"iTerm2's file", Mode::tgp, 400, 0, false, TerminalProfile::fromEnvironment(iterm), false},
      {"sixel", Mode::sixel, 400, 0, false, kittyTerminal(), false},
  };
  for (const Case& c : cases) {
    const DrawingPlan plan =
        testing::singlePicturePlan(c.mode, c.width, c.width * 3 / 4, Turn(c.turn), c.invert, c.terminal);
    EXPECT_EQ(plan.rowsWhileDecoding, c.expected) << c.what;
  }
  DrawSettings viewer;
  viewer.mode = Mode::tgp;
  viewer.terminal = kittyTerminal();
  Layout layout;
  layout.width = 400;
  layout.height = 300;
  EXPECT_FALSE(drawingPlan(viewer, layout, Route::viewer, pictureProtocols()).rowsWhileDecoding);
}

// A JPEG cut short: the decoder gives up half-way, and none of the rows
// made before are offered for drawing.
TEST(RowsMadeAhead, TruncatedJpegLeavesNoRows) {
  testing::ScratchDir dir("tovi-rows-ahead");
  const std::string jpeg = makeJpeg(dir, "photo", 1600, 1200, false);
  ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
  std::filesystem::resize_file(jpeg, std::filesystem::file_size(jpeg) / 2);
  const DrawingPlan plan =
      testing::singlePicturePlan(Mode::tgp, 401, 299, Turn(), false, kittyTerminal());
  PngRowsWhileDecoding rows([&](int, int) -> const DrawingPlan& { return plan; });
  EXPECT_THROW(decodeFileForSize(jpeg, [](int, int) { return std::pair{401, 299}; }, &rows),
               DecodeError);
  EXPECT_EQ(rows.finish(), nullptr);
}

}  // namespace
}  // namespace tovi
