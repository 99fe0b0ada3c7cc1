// Drawing real pixels within the memory budget: the corner the Sixel
// encoder reads made alone, and the Kitty and iTerm2 escapes made row by
// row when the whole text would pass the budget, each checked against the
// picture prepareImage gives; and refusal before anything is written.
#include "pixel/drawing_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "encoding/base64.h"
#include "environment/environment.h"
#include "image/turned_rows.h"
#include "io/file_io.h"
#include "io/output_sink.h"
#include "pixel/inline_image.h"
#include "pixel/prepare_image.h"
#include "pixel/sixel_encoder.h"
#include "pixel/sixel_output.h"
#include "sources/decode.h"
#include "support/captured_sink.h"
#include "support/drawing_plans.h"
#include "support/pictures.h"

namespace tovi {
namespace {

using testing::cropOf;
using testing::sameBytes;

TEST(TurnedCorner, IsTheCornerOfTheTurnedPicture) {
  const Image source = testing::noisePicture(13, 7, 3, 0b101);
  for (const int rotate : {0, 90, 180, 270, -90, 450, 45}) {
    for (const bool invert : {false, true}) {
      const Image whole = prepareImage(source, 0, 0, rotate, invert);
      for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {6, 13}, {100, 100}}) {
        const Image corner = turnedCorner(source, rotate, invert, w, h);
        const int cw = std::min(w, whole.width()), ch = std::min(h, whole.height());
        EXPECT_TRUE(sameBytes(corner, cropOf(whole, 0, 0, cw, ch)))
            << "rotate " << rotate << " invert " << invert << " corner " << w << "x" << h;
      }
    }
  }
  EXPECT_TRUE(turnedCorner(Image(), 90, true, 5, 5).empty());
}

// Without a resize the encoder reads only the corner it draws: turning that
// corner alone must give the stream the whole turned picture gave.
TEST(SixelCorner, SameStreamAsTheWholeTurnedPicture) {
  const Image source = testing::noisePicture(40, 23, 5, 0b011);
  struct Case {
    int width, height, rotate;
    bool invert, dither;
  } cases[] = {{0, 0, 0, false, false},  {12, 0, 90, true, false}, {0, 9, 180, false, true},
               {0, 0, 270, true, true},   {7, -1, 0, true, false},  {0, 500, 90, false, false},
               {-3, 0, 450, false, true}};
  for (const Case& c : cases) {
    std::string expected;
    encodeSixel(expected, prepareImage(source, c.width, c.height, c.rotate, c.invert), c.width,
                c.height, c.dither);
    EXPECT_EQ(sixelStream(source, c.width, c.height, c.rotate, c.invert, c.dither), expected)
        << c.width << "x" << c.height << " rotate " << c.rotate;
  }
}

// The picture carried by Kitty sequences or an iTerm2 escape, decoded; the
// Kitty chunks are checked to hold 4096 characters each but the last.
Image pictureOf(const std::string& text, bool iterm) {
  std::string base64;
  if (iterm) {
    const std::size_t start = text.find(':') + 1;
    base64 = text.substr(start, text.find('\a') - start);
  } else {
    for (std::size_t at = 0; (at = text.find("\x1b_G", at)) != std::string::npos;) {
      const std::size_t start = text.find(';', at) + 1;
      const std::size_t end = text.find("\x1b\\", start);
      const bool more = text[start - 2] == '1';
      if (more && end - start != chunkSize) return Image();
      base64 += text.substr(start, end - start);
      at = end;
    }
  }
  const auto png = base64Decode(base64, Base64Alphabet::standard);
  return png ? decodeBytes(*png) : Image();
}

TerminalProfile terminal(bool iterm) {
  Environment env;
  if (iterm) env.set("TERM_PROGRAM", "iTerm.app");
  return TerminalProfile::fromEnvironment(env);
}

// A budget the whole text at once passes but rows made one at a time keep
// to: the picture arrives all the same, in several writes, resized, turned
// and inverted as prepareImage makes it.
TEST(StreamedInlineImage, CarriesThePreparedPictureWhenTheWholeTextWouldNotFit) {
  const Image source = testing::noisePicture(600, 400, 9, 0b110);
  struct Case {
    int width, height, rotate;
    bool invert, iterm;
    std::size_t room;  // what drawing may take beyond the picture
  } cases[] = {{0, 0, 0, false, false, 5 << 19},       {0, 0, 90, true, false, 5 << 19},
               {0, -1, 270, false, true, 5 << 19},     {1200, 900, 180, true, false, 10 << 20},
               {1000, 1100, 90, false, true, 10 << 20}};
  for (const Case& c : cases) {
    const Image expected = prepareImage(source, c.width, c.height, c.rotate, c.invert);
    CapturedSink whole, streamed;
    printTGP(source, testing::singlePicturePlan(Mode::tgp, c.width, c.height, c.rotate, c.invert, terminal(c.iterm), 1e9), whole.sink());
    printTGP(source, testing::singlePicturePlan(Mode::tgp, c.width, c.height, c.rotate, c.invert, terminal(c.iterm), static_cast<double>(c.room)), streamed.sink());
    const std::string text = streamed.text();
    EXPECT_TRUE(text != whole.text()) << "the streamed route was not taken for " << c.width << "x" << c.height;
    EXPECT_TRUE(sameBytes(pictureOf(text, c.iterm), expected))
        << c.width << "x" << c.height << " rotate " << c.rotate << " iterm " << c.iterm;
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(StreamedInlineImage, RefusedBeforeWritingWhenEvenRowsWouldNotFit) {
  const Image source = testing::noisePicture(300, 200, 9);
  CapturedSink capture;
  try {
    printTGP(source, testing::singlePicturePlan(Mode::tgp, 0, 0, 90, false, terminal(false), 1024), capture.sink());
    ADD_FAILURE() << "not refused";
  } catch (const DrawingMemoryError& e) {
    EXPECT_STREQ(e.what(), "200x300 pixels do not fit in memory");
  }
  EXPECT_EQ(capture.text(), "");
  EXPECT_THROW(printSixel(source, testing::singlePicturePlan(Mode::sixel, 250, 180, 0, false, terminal(false), 1024, false), capture.sink()),
               DrawingMemoryError);
  EXPECT_EQ(capture.text(), "");
}

// A write refused half way (here by a full device) is handed back, whether
// the text went out at once or row by row, so the run can report it.
TEST(InlineImageWrite, FailureIsReturnedOnBothRoutes) {
  const Image source = testing::noisePicture(600, 400, 9, 0b110);
  FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  OutputSink sink(full.get(), "/dev/full");
  for (const bool iterm : {false, true}) {
    for (const double room : {1e9, double(5 << 19)}) {
      EXPECT_EQ(printTGP(source, testing::singlePicturePlan(Mode::tgp, 0, 0, 0, false, terminal(iterm), room), sink), ENOSPC)
          << "iterm " << iterm << " room " << room;
    }
  }
  CapturedSink fine;
  EXPECT_EQ(printTGP(source, testing::singlePicturePlan(Mode::tgp, 0, 0, 0, false, terminal(false), 5 << 19), fine.sink()), 0);
}

}  // namespace
}  // namespace tovi
