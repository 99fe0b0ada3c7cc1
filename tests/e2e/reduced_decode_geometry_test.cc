// A large JPEG is decoded reduced when the output is much smaller. The same
// picture as PNG is never reduced, so for every way of asking for a size the
// two must come out with exactly the same geometry: rows and columns of
// text, the pixel box of the Kitty and Sixel output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "encoding/base64.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

// "rows x columns" of a text rendering (columns counted in cells of the
// first row: every cell holds one half-block or ASCII character).
std::string textGeometry(const std::string& out) {
  int rows = 0;
  for (char c : out) rows += c == '\n';
  const std::string first = out.substr(0, out.find('\n'));
  int cells = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == '\x1b') {
      i = first.find('m', i);
      continue;
    }
    if ((static_cast<unsigned char>(first[i]) & 0xc0) != 0x80) ++cells;
  }
  return std::to_string(rows) + "x" + std::to_string(cells);
}

std::string pixelGeometry(const std::string& out) {
  if (out.rfind("\x1b_G", 0) == 0) {
    const std::size_t start = out.find(';') + 1;
    auto png = base64Decode(out.substr(start, 44));
    if (!png || png->size() < 24) return "bad payload";
    auto be32 = [&](int at) {
      return ((*png)[at] << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) | (*png)[at + 3];
    };
    return "png " + std::to_string(be32(16)) + "x" + std::to_string(be32(20));
  }
  const std::size_t raster = out.find("\"1;1;");
  if (raster == std::string::npos) return "no raster attributes";
  const std::size_t end = out.find_first_not_of("0123456789;", raster + 5);
  return "sixel " + out.substr(raster + 5, end - raster - 5);
}

TEST(ReducedDecodeGeometry, SameAsTheFullPicture) {
  if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
  ScratchDir dir("tovi-reduced-geometry");
  const std::string jpg = dir.file("big.jpg");
  const std::string png = dir.file("big.png");
  ASSERT_EQ(std::system(("convert -size 2403x1517 gradient:'#103050-#f0d080' -quality 92 " + jpg).c_str()), 0);
  ASSERT_EQ(std::system(("convert " + jpg + " " + png).c_str()), 0);

  const std::vector<std::vector<std::string>> textCases = {
      {"-w", "80"}, {"-h", "9"}, {"-w", "7"}, {}, {"-S", "0.37"}, {"-r", "90", "-w", "30"},
      {"-r", "270", "-h", "11"}, {"--mode", "ascii", "-w", "61"}, {"-d", "-w", "20"},
  };
  for (const auto& c : textCases) {
    std::vector<std::string> a = c, b = c;
    a.push_back(jpg);
    b.push_back(png);
    const RunResult fromJpg = runTovi(a);
    const RunResult fromPng = runTovi(b);
    ASSERT_EQ(fromJpg.status, 0) << fromJpg.err;
    ASSERT_EQ(fromPng.status, 0) << fromPng.err;
    EXPECT_EQ(textGeometry(fromJpg.out), textGeometry(fromPng.out)) << ::testing::PrintToString(c);
  }

  const std::vector<std::vector<std::string>> pixelCases = {
      {"--mode", "tgp"}, {"--mode", "tgp", "-w", "13"}, {"--mode", "tgp", "-S", "0.21"},
      {"--mode", "tgp", "-r", "90", "-h", "5"}, {"--mode", "sixel", "-w", "31"},
      {"--mode", "sixel", "--fit"}, {"--mode", "tgp", "--fit=W"},
  };
  for (const auto& c : pixelCases) {
    std::vector<std::string> a = c, b = c;
    a.push_back(jpg);
    b.push_back(png);
    RunOptions o;
    o.env = {{"TERM", "xterm"}};
    o.args = a;
    const RunResult fromJpg = runTovi(o);
    o.args = b;
    const RunResult fromPng = runTovi(o);
    ASSERT_EQ(fromJpg.status, 0) << fromJpg.err;
    ASSERT_EQ(fromPng.status, 0) << fromPng.err;
    EXPECT_EQ(pixelGeometry(fromJpg.out), pixelGeometry(fromPng.out)) << ::testing::PrintToString(c);
  }
}

}  // namespace
}  // namespace tovi::testing
