// The streamed Kitty picture driven as a decoder drives it: rows released
// in steps on this thread, the picture resized, encoded and written on the
// picture's own threads.
#include "pixel/streamed_picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "encoding/base64.h"
#include "image/resample.h"
#include "pixel/picture_protocols.h"
#include "sources/decode.h"
#include "support/pictures.h"

namespace tovi {
namespace {

// What the writer thread has written, readable while it still writes.
class Terminal {
 public:
  BackgroundWriter::Write writer() {
    return [this](std::string_view bytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_ += bytes;
    };
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The PNG carried by the Kitty sequences, decoded.
Image pictureOf(const std::string& sequences) {
  std::string base64;
  for (std::size_t at = 0; (at = sequences.find("\x1b_G", at)) != std::string::npos;) {
    const std::size_t start = sequences.find(';', at) + 1;
    const std::size_t end = sequences.find("\x1b\\", start);
    base64 += sequences.substr(start, end - start);
    at = end;
  }
  const auto png = base64Decode(base64, Base64Alphabet::standard);
  if (!png) return Image();
  return decodeBytes(*png);
}

// Sent by Kitty's protocol, as the viewer sends a JPEG's frame.
DrawingPlan kittyPlan() {
  DrawingPlan plan;
  plan.protocol = &kittyDirect;
  return plan;
}

void copyRows(const Image& from, Image& to, int begin, int end) {
  std::memcpy(to.row(begin), from.row(begin), from.stride() * static_cast<std::size_t>(end - begin));
}

// Chunks go out while the lower rows are still to come, and the whole
// transfer is the resized picture, pixel for pixel.
TEST(StreamedKitty, SendsTheTopBeforeTheBottomIsDecoded) {
  const Image source = testing::noisePicture(480, 360, 7, 0b111);  // a JPEG has no alpha
  Image buffer = Image::uninitialized(source.width(), source.height());
  Terminal terminal;
  std::pair<int, int> askedFor;
  StreamedPicture streamed(
      kittyPlan(),
      [&](int w, int h) {
        askedFor = {w, h};
        return std::pair{401, 299};
      },
      terminal.writer());

  // The decoder reports the picture's full size, which a reduced decode
  // makes larger than the buffer.
  streamed.begin(ImageView(buffer), 1920, 1440);
  EXPECT_EQ(askedFor, (std::pair{1920, 1440}));
  copyRows(source, buffer, 0, 240);
  streamed.rowsReady(240);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (terminal.text().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(terminal.text().empty()) << "nothing was sent before the last rows";
  EXPECT_TRUE(terminal.text().starts_with("\x1b_Ga=T,f=100,t=d,m=1;"));

  copyRows(source, buffer, 240, 360);
  streamed.rowsReady(360);
  ASSERT_EQ(streamed.finish(), StreamedPicture::Outcome::sent);
  EXPECT_EQ(streamed.displayWidth(), 401);
  EXPECT_EQ(streamed.displayHeight(), 299);
  const std::string out = terminal.text();
  EXPECT_TRUE(out.ends_with("\x1b\\\n"));
  const Image shown = pictureOf(out);
  const Image expected = resize(source, 401, 299);
  ASSERT_EQ(shown.width(), 401);
  ASSERT_EQ(shown.height(), 299);
  EXPECT_EQ(std::memcmp(shown.data(), expected.data(), expected.byteSize()), 0);
}

// A decode given up half-way closes the transfer with one last chunk and no
// line feed, so the terminal drops the picture; the lower rows are never
// read.
TEST(StreamedKitty, AbandonedDecodeClosesTheTransferUnfinished) {
  const Image source = testing::noisePicture(480, 360, 8, 0b111);
  Image buffer = Image::uninitialized(source.width(), source.height());
  Terminal terminal;
  StreamedPicture streamed(kittyPlan(), [](int, int) { return std::pair{401, 299}; }, terminal.writer());
  streamed.begin(ImageView(buffer), 480, 360);
  copyRows(source, buffer, 0, 100);
  streamed.rowsReady(100);
  streamed.abandon();
  EXPECT_EQ(streamed.finish(), StreamedPicture::Outcome::abandoned);
  const std::string out = terminal.text();
  EXPECT_TRUE(out.starts_with("\x1b_Ga=T,f=100,t=d,m=")) << out.substr(0, 40);
  EXPECT_TRUE(out.ends_with("\x1b\\"));
  // m=0 once, in the last sequence.
  const std::size_t last = out.find("m=0;");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(last, out.rfind("m=0;"));
  EXPECT_GT(last, out.rfind("\x1b_G"));
}

// A picture too small to show is not streamed: the caller draws the frame
// the usual way, and nothing was written.
TEST(StreamedKitty, NoDisplaySizeMeansNotStarted) {
  Image buffer = Image::uninitialized(8, 8);
  for (const auto& size : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, -1}}) {
    Terminal terminal;
    StreamedPicture streamed(kittyPlan(), [&](int, int) { return size; }, terminal.writer());
    streamed.begin(ImageView(buffer), 8, 8);
    streamed.rowsReady(8);
    EXPECT_EQ(streamed.finish(), StreamedPicture::Outcome::notStarted);
    EXPECT_EQ(terminal.text(), "");
  }
}

}  // namespace
}  // namespace tovi
