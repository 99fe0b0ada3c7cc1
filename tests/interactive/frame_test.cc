#include "interactive/frame.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "image/image.h"
#include "image/resample.h"
#include "plan/geometry.h"
#include "sources/decode.h"
#include "terminal/profile.h"

namespace tovi {
namespace {

// A Kitty frame erases the screen and deletes the pictures on it, which
// erasing alone leaves in place.
constexpr const char* kittyStart = "\x1b[1;0H\x1b[J\x1b_Ga=d\x1b\\";

class ScratchFile {
 public:
  explicit ScratchFile(int w, int h) {
    std::string pattern = "/tmp/tovi-frame.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    path_ = dir_ + "/p.png";
    Image img = Image::zeroed(w, h);
    const PngBytes png = encodePng(img);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// A size the resampler cannot make is a message in place of the picture,
// not a fatal error.
TEST(AppendFrame, UnmakeableSizeIsAMessage) {
  ScratchFile file(8, 8);
  for (const char* mode : {"tgp", "sixel"}) {
    ViewerSettings s;
    s.mode = *modeNamed(mode);
    s.width = -1;
    s.height = -1;
    std::string out;
    appendFrame(out, s, {file.path()}, 0, 80, 24);
    EXPECT_EQ(out, std::string(mode == std::string("tgp") ? kittyStart : "\x1b[1;0H\x1b[J") +
                       "Error: failed to resize image\n")
        << mode;
  }
}

// A large JPEG is decoded reduced for the frame, but the status line still
// gives the picture's own size, turned with the picture.
TEST(AppendFrame, ReducedDecodeKeepsThePictureSize) {
  ScratchFile file(8, 8);
  const std::string photo = file.path() + ".jpg";
  ASSERT_EQ(std::system(("convert -size 1600x1200 gradient:red-blue -quality 85 " + photo).c_str()), 0);
  const struct {
    const char* mode;
    int rotate;
    const char* size;
  } cases[] = {{"rgb", 0, "1600x1200"}, {"ascii", 90, "1200x1600"}, {"tgp", 0, "1600x1200"}, {"tgp", 270, "1200x1600"}};
  for (const auto& c : cases) {
    ViewerSettings s;
    s.mode = *modeNamed(c.mode);
    s.rotate = c.rotate;
    std::string out;
    appendFrame(out, s, {photo}, 0, 80, 24);
    EXPECT_NE(out.find(std::string(" | ") + c.size + " | "), std::string::npos) << c.mode << " " << c.rotate;
    EXPECT_EQ(out.find("Error"), std::string::npos) << c.mode << " " << c.rotate;
  }
}

// The PNG inside the Kitty chunks of a frame.
std::vector<std::uint8_t> kittyPng(const std::string& frame) {
  std::string payload;
  for (std::size_t at = frame.find("\x1b_G"); at != std::string::npos; at = frame.find("\x1b_G", at + 1)) {
    if (frame.compare(at, 6, "\x1b_Ga=d") == 0) continue;
    const std::size_t semi = frame.find(';', at);
    payload += frame.substr(semi + 1, frame.find("\x1b\\", semi) - semi - 1);
  }
  auto png = base64Decode(payload);
  return png ? *png : std::vector<std::uint8_t>();
}

void writePhoto(const std::string& path, int w, int h) {
  // Smooth colours with grain on top, like a photo: a payload of many chunks.
  const std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                              " gradient:'#203040-#e0c080' -attenuate 0.3 +noise Gaussian -quality 90 " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A JPEG shown as decoded goes out while it is decoded; the picture that
// arrives is exactly the reduced decode resized to the frame, and the
// status line follows it as for any picture.
TEST(AppendFrame, StreamedJpegIsTheResizedPicture) {
  ScratchFile file(8, 8);
  const std::string photo = file.path() + ".jpg";
  writePhoto(photo, 1600, 1200);
  ViewerSettings s;
  s.mode = Mode::tgp;
  std::string out;
  appendFrame(out, s, {photo}, 0, 80, 24);

  const std::pair<int, int> size =
      calculateTGPSize(1600, 1200, 0, 0, 80, 24, statusLinesInteractive, s.cell, s.scale);
  const int w = size.first, h = size.second;
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(560, 420));
  const std::string tail = "\x1b\\\n\r\x1b[24H\x1b[7mp.png.jpg | 1600x1200 | TGP | 1/1\x1b[0m\n";
  ASSERT_TRUE(out.starts_with(std::string(kittyStart) + "\x1b_Ga=T,f=100,t=d,m=1;"));
  ASSERT_NE(out.find(tail), std::string::npos);

  const std::vector<std::uint8_t> png = kittyPng(out);
  const Image sent = decodeBytes(png);
  const ReducedPicture reduced = decodeFileForSize(photo, [&](int, int) { return size; });
  const Image expected = resize(reduced.image, w, h);
  ASSERT_EQ(sent.width(), w);
  ASSERT_EQ(sent.height(), h);
  EXPECT_EQ(std::memcmp(sent.data(), expected.data(), expected.byteSize()), 0);
}

// --rotate 360 turns nothing: its frames are those of --rotate 0, in
// every mode, a Kitty JPEG streamed while decoded as an upright one is.
TEST(AppendFrame, FullTurnIsNoTurn) {
  ScratchFile file(8, 8);
  const std::string photo = file.path() + ".jpg";
  writePhoto(photo, 640, 480);
  for (const Mode mode : {Mode::tgp, Mode::sixel, Mode::rgb}) {
    ViewerSettings s;
    s.mode = mode;
    std::string upright, fullTurn;
    appendFrame(upright, s, {photo}, 0, 80, 24);
    s.rotate = 360;
    appendFrame(fullTurn, s, {photo}, 0, 80, 24);
    EXPECT_EQ(upright.find("Error"), std::string::npos) << modeName(mode);
    EXPECT_TRUE(upright == fullTurn) << modeName(mode);
  }
}

// A JPEG cut short fails half-way through, after part of the picture has
// gone out: the transfer is closed with a last chunk (m=0) and no line
// feed, so the terminal drops the picture, and the message follows.
TEST(AppendFrame, JpegFailingHalfWayClosesTheTransfer) {
  ScratchFile file(8, 8);
  const std::string photo = file.path() + ".jpg";
  writePhoto(photo, 1600, 1200);
  std::filesystem::resize_file(photo, std::filesystem::file_size(photo) * 6 / 10);
  ViewerSettings s;
  s.mode = Mode::tgp;
  std::string out;
  appendFrame(out, s, {photo}, 0, 80, 24);
  // How much went out before the failure depends on how far the resize
  // got; at least the PNG header, as one chunk or more.
  ASSERT_TRUE(out.starts_with(std::string(kittyStart) + "\x1b_Ga=T,f=100,t=d,m=")) << out.substr(0, 60);
  const std::size_t error = out.find("Error: ");
  ASSERT_NE(error, std::string::npos);
  EXPECT_EQ(out.substr(error), "Error: jpeg: unexpected EOF\n");
  const std::string transfer = out.substr(0, error);
  EXPECT_TRUE(transfer.ends_with("\x1b\\"));
  const std::size_t last = transfer.rfind("\x1b_G");
  EXPECT_EQ(transfer.compare(transfer.find("m=", last), 4, "m=0;"), 0);
  EXPECT_EQ(transfer.find("m=0;"), transfer.rfind("m=0;"));  // only the last chunk
  EXPECT_EQ(out.find("\x1b[7m"), std::string::npos);  // no status line
}

TEST(AppendFrame, UndecodableFileIsAMessage) {
  ScratchFile file(8, 8);
  const std::string notPicture = file.path() + ".txt";
  std::ofstream(notPicture) << "hello";
  ViewerSettings s;
  std::string out;
  appendFrame(out, s, {notPicture}, 0, 80, 24);
  EXPECT_EQ(out,
            "\x1b[1;0H\x1b[J"
            "Error: image: unknown format\n");
}

// Konsole leaves its Sixel pictures under an erase from the top down, so a
// Sixel frame there erases the whole screen; every other frame, and Konsole
// inside tmux (which draws the pane itself), erases as everywhere.
TEST(AppendFrame, KonsolesSixelFramesEraseTheWholeScreen) {
  ScratchFile file(8, 8);
  const std::string notPicture = file.path() + ".txt";
  std::ofstream(notPicture) << "hello";
  const std::string partial = "\x1b[1;0H\x1b[J";
  const std::string whole = "\x1b[1;0H\x1b[2J";
  TerminalAnswers konsoleAnswers;
  konsoleAnswers.version = "Konsole 22.12.3";
  TerminalAnswers xtermAnswers;
  xtermAnswers.version = "XTerm(379)";
  const struct {
    const char* name;
    const char* mode;
    bool konsoleVariable;
    std::optional<TerminalAnswers> answers;
    bool inTmux;
    std::string start;
  } cases[] = {
      {"KonsoleSixel", "sixel", true, std::nullopt, false, whole},
      {"KonsoleBySixelAnswer", "sixel", false, konsoleAnswers, false, whole},
      {"KonsoleText", "rgb", true, std::nullopt, false, partial},
      {"KonsoleKitty", "tgp", true, std::nullopt, false, kittyStart},
      {"KonsoleSixelInTmux", "sixel", true, std::nullopt, true, partial},
      {"XtermSixel", "sixel", false, xtermAnswers, false, partial},
      {"UnknownSixel", "sixel", false, std::nullopt, false, partial},
  };
  for (const auto& c : cases) {
    ViewerSettings s;
    s.mode = *modeNamed(c.mode);
    s.terminal.konsole = c.konsoleVariable;
    s.terminal.answers = c.answers;
    if (c.inTmux) s.terminal.pane = MultiplexerPane{.multiplexer = Multiplexer::tmux};
    std::string out;
    appendFrame(out, s, {notPicture}, 0, 80, 24);
    EXPECT_EQ(out.substr(0, c.start.size()), c.start) << c.name;
    EXPECT_EQ(out.substr(c.start.size()), "Error: image: unknown format\n") << c.name;
  }
}

TEST(TerminalProfile, KonsoleIsKnownByItsVariable) {
  EXPECT_TRUE(TerminalProfile::fromEnvironment(Environment(std::map<std::string, std::string, std::less<>>{{"KONSOLE_VERSION", "221203"}})).konsole);
  EXPECT_FALSE(TerminalProfile::fromEnvironment(Environment(std::map<std::string, std::string, std::less<>>{{"TERM", "xterm-256color"}})).konsole);
}

// A frame given up part-way is followed through its bytes: a Kitty
// picture sent in chunks and cut before its last is ended with an empty
// last chunk (inside tmux, through it); nothing is added otherwise, for an
// empty chunk on its own would be a picture of its own.
TEST(FrameCut, EndsAKittyPictureCutBeforeItsLastChunk) {
  const std::string first = "\x1b[1;0H\x1b[J\x1b_Ga=d\x1b\\\x1b_Ga=T,f=100,t=d,m=1;AAAA\x1b\\";
  const std::string more = "\x1b_Gm=1;BBBB\x1b\\";
  const std::string last = "\x1b_Gm=0;CC==\x1b\\\n";
  const std::string end = "\x1b_Gm=0;\x1b\\";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool open;
  } cases[] = {
      {"nothing yet", {}, false},
      {"only the erase", {"\x1b[1;0H\x1b[J"}, false},
      {"the first chunk", {first}, true},
      {"first and more, in one piece", {first + more}, true},
      {"up to the last chunk", {first, more, last}, false},
      {"a picture in one chunk", {"\x1b_Ga=T,f=100,t=d,m=0;AAAA\x1b\\\n"}, false},
      {"a Sixel frame", {"\x1bP0;0;8q\"1;1;4;4#0~~~~\x1b\\"}, false},
      {"the chunks inside tmux", {"\x1bPtmux;\x1b\x1b_Ga=T,f=100,t=d,m=1;AAAA\x1b\x1b\\\x1b\\"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCut cut;
    for (const std::string& piece : c.pieces) cut.saw(piece);
    EXPECT_EQ(cut.open(), c.open);
    ViewerSettings settings;
    std::string out;
    cut.close(out, settings);
    EXPECT_EQ(out, c.open ? end : "");
    EXPECT_FALSE(cut.open());
  }
  FrameCut cut;
  cut.saw(first);
  // Only a Kitty frame leaves a picture open.
  ViewerSettings inTmux;
  inTmux.mode = Mode::tgp;
  inTmux.terminal.pane = MultiplexerPane{};
  std::string out;
  cut.close(out, inTmux);
  // Passed through as each streamed piece is.
  EXPECT_TRUE(out.starts_with("\x1bPtmux;")) << out;
  EXPECT_NE(out.find("\x1b\x1b_Gm=0;\x1b\x1b\\"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\x1b\\")) << out;
}

}  // namespace
}  // namespace tovi
