/*
 * Builds test pictures and the exact bytes a viewer frame should hold, starts and quits viewer
 * sessions, and takes captured output apart. The picture helpers chain: a generated image is
 * encoded as PNG and written to disk for the viewer to open. The line builders give strings to
 * compare with session output byte for byte, so escape sequences and carriage returns count.
 */
#include "e2e/viewer_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "support/pictures.h"

namespace tovi::testing {

// Red grows with x, green with y, and blue steps from 40 to 200 at half width, so a swapped or
// mirrored corner shows. Dividing by w keeps red under 255: at w = 20 the last column gets 19 *
// 255 / 20 = 242.
Image cornerPicture(int w, int h) {
  return makePicture(w, h, [&](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                static_cast<std::uint8_t>(x < w / 2 ? 40 : 200), 255};
  });
}

void writePng(const std::string& path, const Image& img) {
  const PngBytes png = encodePng(img);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // A file that could not be opened ends up here too, since the failed open leaves the stream in a
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writePicture(const std::string& path, int w, int h) { writePng(path, cornerPicture(w, h)); }

std::string statusLine(int row, const std::string& name, int w, int h, const std::string& label,
                       int index, int count) {
  return "\r\x1b[" + std::to_string(row) + "H\x1b[7m" + name + " | " + std::to_string(w) + "x" +
         std::to_string(h) + " | " + label + " | " + std::to_string(index) + "/" +
         std::to_string(count) + "\x1b[0m\n";
}

std::string helpLine(int row, bool carriageReturn) {
  return std::string(carriageReturn ? "\r" : "") + "\x1b[" + std::to_string(row) + "H" + helpText;
}

std::string zoomedLines(int row, const std::string& name, int w, int h, const std::string& label,
                        int index, int count, int percent, bool carriageReturn) {
  std::string status = statusLine(row, name, w, h, label, index, count);
  // The status line ends in ESC [ 0 m and a line feed, five bytes, so the percentage lands inside
  // the reverse video.
  status.insert(status.size() - 5, " | " + std::to_string(percent) + "%");
  return status + (carriageReturn ? "\r" : "") + "\x1b[" + std::to_string(row + 1) + "H" +
         zoomedHelpText;
}

// Text after the last line feed is dropped, so an unfinished line is not returned.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

PtySessionOptions viewer(std::vector<std::string> args) {
  PtySessionOptions o;
  o.args = {"--interactive"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = {{"TERM", "xterm-256color"}};
  return o;
}

void quitAndCheck(PtySession& session) {
  // Marked before the key is sent, so that only what quitting writes is compared.
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.outputFrom(mark), blankScreen);
}

// Chunks are joined before decoding, as the base64 runs across them. A PNG holds its width at byte
// 16 and its height at byte 20, both big-endian, hence the 24-byte minimum; anything shorter or
// undecodable gives {-1, -1}.
std::pair<int, int> kittyPictureSize(const std::string& frame) {
  std::string payload;
  for (std::size_t at = frame.find("\x1b_G"); at != std::string::npos;
       at = frame.find("\x1b_G", at + 1)) {
    if (frame.compare(at, 6, "\x1b_Ga=d") == 0) continue;  // the delete before the picture
    const std::size_t semi = frame.find(';', at);
    const std::size_t end = frame.find("\x1b\\", semi);
    payload += frame.substr(semi + 1, end - semi - 1);
  }
  const auto png = base64Decode(payload);
  if (!png || png->size() < 24) return {-1, -1};
  auto be32 = [&](std::size_t i) {
    return static_cast<int>((*png)[i] << 24 | (*png)[i + 1] << 16 | (*png)[i + 2] << 8 |
                            (*png)[i + 3]);
  };
  return {be32(16), be32(20)};
}

// Line speeds are not compared, only the flags and control characters.
bool sameAttributes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace tovi::testing
