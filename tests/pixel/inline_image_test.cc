// The byte framing of the Kitty and iTerm2 inline images, and which of the
// two a terminal gets.
#include "pixel/inline_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoding/base64.h"
#include "pixel/picture_protocols.h"
#include "pixel/prepare_image.h"
#include "support/drawing_plans.h"
#include "support/pictures.h"
#include "support/scoped_cores.h"

namespace tovi {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A payload whose characters differ from their neighbours, so a chunk cut
// one character off shows; the last character is 'X'.
std::string payload(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = alphabet[(i * 7 + i / 64) % 64];
  if (n > 0) s[n - 1] = 'X';
  return s;
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
  return n;
}

TEST(Kitty, ChunksOfExactly4096WithMoreFlags) {
  const std::string first = "\x1b_Ga=T,f=100,t=d,m=";
  const std::string next = "\x1b_Gm=";
  const std::string st = "\x1b\\";
  struct Case {
    std::size_t length;
    std::string expected;
  };
  const std::string p1 = payload(1), p4096 = payload(4096), p4097 = payload(4097),
                    p8192 = payload(8192), p8193 = payload(8193);
  const Case cases[] = {
      {0, "\n"},
      {1, first + "0;X" + st + "\n"},
      {4096, first + "0;" + p4096 + st + "\n"},
      {4097, first + "1;" + p4097.substr(0, 4096) + st + next + "0;X" + st + "\n"},
      {8192, first + "1;" + p8192.substr(0, 4096) + st + next + "0;" + p8192.substr(4096) + st + "\n"},
      {8193, first + "1;" + p8193.substr(0, 4096) + st + next + "1;" + p8193.substr(4096, 4096) + st +
                 next + "0;X" + st + "\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendTGPKitty(out, payload(c.length));
    EXPECT_TRUE(out == c.expected) << "payload of " << c.length << " characters";
  }
}

// Raw bytes whose base64 differs from byte to byte.
std::vector<std::uint8_t> bytesOf(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
  return b;
}

// Fed in pieces of any size, the stream gives exactly the sequences of the
// whole payload: the same chunk boundaries, flags and line feed. Sizes
// around 3072 bytes (4096 characters) put the chunk boundary at a piece
// boundary and at the very end.
TEST(Kitty, StreamInPiecesEqualsTheWholePayload) {
  const std::size_t sizes[] = {0, 1, 2, 3, 3071, 3072, 3073, 6144, 6145, 20000};
  const std::size_t pieces[] = {1, 2, 3, 5, 1000, 3072, 4096, 100000};
  for (const std::size_t size : sizes) {
    const std::vector<std::uint8_t> bytes = bytesOf(size);
    std::string expected;
    std::string whole;
    base64Append(whole, bytes.data(), bytes.size());
    appendTGPKitty(expected, whole);
    for (const std::size_t piece : pieces) {
      std::string out;
      std::size_t calls = 0;
      KittyChunkStream stream([&](std::string_view sequence) {
        out += sequence;
        ++calls;
      });
      for (std::size_t at = 0; at < size; at += piece) {
        stream.add(bytes.data() + at, std::min(piece, size - at));
      }
      stream.finish();
      EXPECT_TRUE(out == expected) << size << " bytes in pieces of " << piece;
      // One call per chunk, and one for the line feed.
      EXPECT_EQ(calls, (base64EncodedSize(size) + 4095) / 4096 + 1) << size << " / " << piece;
    }
  }
}

// Made straight from the PNG's bytes, on one core or on several (whose
// pieces meet at chunk boundaries), the escapes are those of its base64.
TEST(Kitty, EscapesFromBytesEqualThoseOfTheBase64) {
  const std::size_t sizes[] = {0, 1, 2, 3, 3071, 3072, 3073, 6145, (std::size_t{1} << 20) + 5,
                               (std::size_t{3} << 20) + 3072};
  for (const int cores : {1, 2, 7}) {
    const testing::ScopedCores scoped(cores);
    for (const std::size_t size : sizes) {
      const std::vector<std::uint8_t> bytes = bytesOf(size);
      std::string whole;
      base64Append(whole, bytes.data(), bytes.size());
      std::string expected = "before";
      appendTGPKitty(expected, whole);
      std::string out = "before";
      appendTGPKittyPng(out, bytes.data(), bytes.size());
      EXPECT_TRUE(out == expected) << size << " bytes on " << cores << " cores";
    }
  }
}

// Given up half-way, the stream ends the transfer with what it held back as
// a last chunk (m=0), and writes no line feed; with nothing sent, nothing.
TEST(Kitty, AbortedStreamEndsTheTransfer) {
  const std::vector<std::uint8_t> bytes = bytesOf(7000);  // 9336 characters
  std::string out;
  KittyChunkStream stream([&](std::string_view sequence) { out += sequence; });
  stream.add(bytes.data(), bytes.size());
  stream.abort();
  std::string whole;
  base64Append(whole, bytes.data(), 6999);  // the last quantum is not yet complete
  std::string expected;
  appendTGPKitty(expected, whole);
  expected.pop_back();  // no line feed
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(count(out, "m=0;"), 1u);
  EXPECT_TRUE(out.ends_with("\x1b\\"));

  std::string none;
  KittyChunkStream idle([&](std::string_view sequence) { none += sequence; });
  idle.abort();
  EXPECT_EQ(none, "");
}

TerminalProfile termProgram(const char* value) {
  Environment env;
  if (value != nullptr) env.set("TERM_PROGRAM", value);
  return TerminalProfile::fromEnvironment(env);
}

TEST(InlineImage, OnlyExactlyITermGetsTheOsc1337Escape) {
  const Image picture = testing::noisePicture(5, 3, 1, 0b111);
  const std::string itermStart = "\x1b]1337;File=name=inline.png;width=auto;height=auto;inline=1:";
  const std::string kittyStart = "\x1b_Ga=T,f=100,t=d,m=0;";
  struct Case {
    const char* value;
    bool iterm;
  } cases[] = {{"iTerm.app", true}, {"iterm.app", false}, {"iTerm.app ", false}, {"", false},
               {nullptr, false},    {"WezTerm", false},   {"ghostty", false},    {"Apple_Terminal", false}};
  for (const Case& c : cases) {
    std::string out;
    appendPicture(out, prepareImage(picture, 10, 6, 0, false), testing::singlePicturePlan(Mode::tgp, 10, 6, 0, false, termProgram(c.value)));
    const std::string& start = c.iterm ? itermStart : kittyStart;
    const std::string end = c.iterm ? "\a\n" : "\x1b\\\n";
    ASSERT_EQ(out.compare(0, start.size(), start), 0) << (c.value ? c.value : "unset");
    ASSERT_TRUE(out.size() > start.size() + end.size() &&
                out.compare(out.size() - end.size(), end.size(), end) == 0);
    const std::string body = out.substr(start.size(), out.size() - start.size() - end.size());
    EXPECT_EQ(body.find_first_not_of(alphabet + std::string("=")), std::string::npos);
    auto png = base64Decode(body);
    ASSERT_TRUE(png);
    EXPECT_EQ(std::string(png->begin(), png->begin() + 8), "\x89PNG\r\n\x1a\n");
    // Width and height from the IHDR chunk: the 10 x 6 box.
    EXPECT_EQ((*png)[19], 10);
    EXPECT_EQ((*png)[23], 6);
  }
}

// However big the payload, iTerm2 gets one escape and one line feed; the
// Kitty protocol gets as many escapes as there are chunks.
TEST(InlineImage, LargePayloadFraming) {
  const Image picture = testing::noisePicture(120, 90, 2);  // incompressible
  std::string iterm, kitty;
  appendPicture(iterm, prepareImage(picture, 0, 0, 0, false), testing::singlePicturePlan(Mode::tgp, 0, 0, 0, false, termProgram("iTerm.app")));
  appendPicture(kitty, prepareImage(picture, 0, 0, 0, false), testing::singlePicturePlan(Mode::tgp, 0, 0, 0, false, termProgram(nullptr)));
  ASSERT_GT(iterm.size(), 3 * chunkSize);
  EXPECT_EQ(count(iterm, "\x1b"), 1u);
  EXPECT_EQ(count(iterm, "\n"), 1u);
  const std::size_t payloadSize = iterm.size() - (iterm.find(':') + 1) - 2;
  EXPECT_EQ(count(kitty, "\x1b_G"), (payloadSize + chunkSize - 1) / chunkSize);
  EXPECT_EQ(count(kitty, "\n"), 1u);
  EXPECT_EQ(kitty.back(), '\n');
}

TEST(InlineImage, AppendsAfterExistingText) {
  std::string out = "before";
  appendTGPKitty(out, "QUJD");
  EXPECT_EQ(out, "before\x1b_Ga=T,f=100,t=d,m=0;QUJD\x1b\\\n");
  out = "before";
  appendTGPITerm(out, "QUJD");
  EXPECT_EQ(out, "before\x1b]1337;File=name=inline.png;width=auto;height=auto;inline=1:QUJD\a\n");
}

}  // namespace
}  // namespace tovi
