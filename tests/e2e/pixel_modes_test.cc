// The pixel modes from the real binary, checked by independent tools:
// python's base64 and zlib unpack the inline PNG, and the pixels must be
// exactly the picture we meant to send.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/options.h"
#include "e2e/run_binary.h"
#include "plan/geometry.h"
#include "pixel/prepare_image.h"
#include "sources/decode.h"
#include "support/read_file.h"

namespace tovi::testing {
namespace {

// Reads tovi's output, takes the payload out of the iTerm2 escape or
// joins the Kitty chunks, decodes base64 and the PNG (8-bit RGB or RGBA
// only) by hand with zlib, and writes "width height\n" and the raw RGBA
// (only the size line when a second argument is given).
constexpr const char* pngFromEscapes = R"PY(
import base64, re, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
if data.startswith(b'\x1b]1337;'):
    m = re.fullmatch(rb'\x1b\]1337;File=name=inline\.png;width=auto;height=auto;inline=1:([A-Za-z0-9+/=]*)\x07\r?\n', data)
    payload = m.group(1)
else:
    chunks = re.findall(rb'\x1b_G(?:a=T,f=100,t=d,)?m=[01];([A-Za-z0-9+/=]*)\x1b\\', data)
    payload = b''.join(chunks)
png = base64.b64decode(payload, validate=True)
assert png[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(png):
    n, kind = struct.unpack('>I4s', png[pos:pos + 8])
    body = png[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', png[pos + 8 + n:pos + 12 + n])[0]
    if kind == b'IHDR':
        w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
        assert depth == 8 and ctype in (2, 6) and interlace == 0
        bpp = 4 if ctype == 6 else 3
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
raw, stride, out, prev = zlib.decompress(idat), bpp * w, bytearray(), bytearray(bpp * w)
assert len(raw) == h * (stride + 1)
if len(sys.argv) > 2:  # size only: the unfiltering below is slow in python
    sys.stdout.buffer.write(b'%d %d\n' % (w, h))
    sys.exit(0)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        else: assert f == 0
    out += line if bpp == 4 else b''.join(line[x:x + 3] + b'\xff' for x in range(0, stride, 3))
    prev = line
sys.stdout.buffer.write(b'%d %d\n' % (w, h) + bytes(out))
)PY";

struct Sent {
  int width = 0, height = 0;
  std::string rgba;
};

Sent decodeInlineImage(const std::string& output, bool sizeOnly = false) {
  // Per process: ctest runs the tests of this file side by side.
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid()) + "_";
  const std::string script = dir + "png_from_escapes.py", captured = dir + "tovi_tgp_output.bin";
  std::ofstream(script) << pngFromEscapes;
  std::ofstream(captured, std::ios::binary) << output;
  Sent s;
  std::string text;
  // The system interpreter: a version-manager shim costs half a second a run.
  const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  FILE* pipe = ::popen((python + " " + script + " " + captured + (sizeOnly ? " size" : "")).c_str(), "r");
  if (pipe == nullptr) return s;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  const int status = ::pclose(pipe);
  std::remove(script.c_str());
  std::remove(captured.c_str());
  if (status != 0) return s;
  const std::size_t nl = text.find('\n');
  if (nl == std::string::npos || std::sscanf(text.c_str(), "%d %d", &s.width, &s.height) != 2) return s;
  s.rgba = text.substr(nl + 1);
  return s;
}

TEST(PixelModes, InlineImageCarriesExactlyThePreparedPicture) {
  struct Case {
    std::string picture;
    std::vector<std::string> extra;
    int rotate;
    bool invert;
    std::map<std::string, std::string> env;
  } cases[] = {
      {dataPath("app/quad.png"), {}, 0, false, {}},
      {samplePicture(), {}, 0, false, {{"TERM_PROGRAM", "WezTerm"}}},
      {samplePicture(), {"--rotate", "90", "--invert"}, 90, true, {{"TERM_PROGRAM", "iTerm.app"}}},
      {dataPath("app/quad.png"), {"-r", "270"}, 270, false, {{"TERM_PROGRAM", "iterm.app"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--mode", "tgp", "-w", "8", "-h", "4", c.picture};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = runTovi(args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const bool iterm = c.env.count("TERM_PROGRAM") && c.env.at("TERM_PROGRAM") == "iTerm.app";
    EXPECT_EQ(r.out.rfind(iterm ? "\x1b]1337;File=" : "\x1b_Ga=T,f=100,t=d,m=", 0), 0u);

    // No terminal for the child: 80 x 24, and 8 x 4 cells of 10 x 20 pixels.
    const Image source = decodeFile(c.picture);
    auto [pw, ph] = calculateTGPSize(source.width(), source.height(), 80, 80, 80, 24, statusLinesTGP,
                                     CellSize{10, 20}, 1.0);
    const Image expected = prepareImage(source, pw, ph, c.rotate, c.invert);
    const Sent sent = decodeInlineImage(r.out);
    EXPECT_EQ(sent.width, 80) << c.picture;
    EXPECT_EQ(sent.height, 80) << c.picture;
    EXPECT_TRUE(sent.rgba == std::string(reinterpret_cast<const char*>(expected.data()), expected.byteSize()))
        << c.picture << " rotate " << c.rotate;
  }
}

TEST(PixelModes, InlineImagePixelSizes) {
  const std::string wide = dataPath("app/wide.png");  // 1000 x 500
  struct Case {
    std::vector<std::string> args;
    bool onPty;
    int width, height;
  } cases[] = {
      // 40 cells of 10 pixels; the height follows the picture.
      {{"--mode", "tgp", "--width", "40", wide}, false, 400, 200},
      // 100 x 30 terminal, 4 rows kept free: 26 rows of 20 pixels = 520.
      {{"--mode", "tgp", "--fit", wide}, true, 1040, 520},
      {{"--mode", "tgp", "--fit=W", wide}, true, 1000, 500},
      // No terminal at all: 80 x 24, 20 rows free = 400 pixels high.
      {{"--mode", "tgp", "--fit", wide}, false, 800, 400},
      {{"--mode", "tgp", "--width", "40", "--scale", "0.5", wide}, false, 200, 100},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = c.args;
    o.stdoutOnPty = c.onPty;
    o.ptyColumns = 100;
    o.ptyRows = 30;
    RunResult r = runTovi(o);
    ASSERT_EQ(r.status, 0) << r.err;
    const Sent sent = decodeInlineImage(r.out, true);
    EXPECT_EQ(sent.width, c.width) << c.args[2];
    EXPECT_EQ(sent.height, c.height) << c.args[2];
  }
}

TEST(PixelModes, SixelStreamFramingAndSize) {
  struct Case {
    std::vector<std::string> args;
    std::string header;
  } cases[] = {
      {{"--mode", "sixel", "-w", "8", "-h", "4", dataPath("app/quad.png")}, "80;80"},
      // 640 x 400 at 40 cells: 400 x 250.
      {{"--mode", "sixel", "--width", "40", samplePicture()}, "400;250"},
      // Turned, it is 400 x 640: 40 cells wide keeps that shape.
      {{"--mode", "sixel", "--width", "40", "--dither", "--rotate", "90", samplePicture()}, "400;640"},
  };
  for (const Case& c : cases) {
    RunResult r = runTovi(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string start = "\x1bP0;0;8q\"1;1;" + c.header + "#";
    EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out.substr(0, 40);
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\x1b\\");
    EXPECT_EQ(r.out.find('\n'), std::string::npos);
  }
}

// The size of a cell is what the terminal reports in pixels divided by its
// columns and rows (the fraction, a border, dropped), unless TOVI_CELL_*
// say otherwise; without a report it is 10 x 20. A 100 x 40 terminal, a
// 1000 x 500 picture.
// A Sixel picture planned over 1000 pixels on a side (xterm's default
// limit) is preceded by the question how large the terminal draws them;
// these ptys never answer, and the picture stays as planned.
std::string withoutGeometryQuestion(const std::string& out) {
  const std::string question = "\x1b[?2;4;0S\x1b[c";
  return out.starts_with(question) ? out.substr(question.size()) : out;
}

TEST(PixelModes, CellSizeFromTheTerminalsReport) {
  const std::string wide = dataPath("app/wide.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int pixelWidth, pixelHeight;
    std::map<std::string, std::string> env;
    bool controllingOnly;  // standard output a pipe, the pty /dev/tty
    int width, height;
  } cases[] = {
      {"no report: 10 x 20", {"-m", "sixel"}, 0, 0, {}, false, 1000, 500},
      {"8 x 17 with a border", {"-m", "sixel"}, 804, 684, {}, false, 800, 400},
      {"16 x 34", {"-m", "sixel"}, 1604, 1364, {}, false, 1600, 800},
      {"16 x 34, kitty", {"-m", "tgp"}, 1600, 1360, {}, false, 1600, 800},
      {"cells given", {"-m", "sixel", "-w", "40", "-h", "10"}, 804, 684, {}, false, 320, 170},
      // Fitted by height: 36 rows of 17 pixels.
      {"fit", {"-m", "sixel", "--fit"}, 804, 684, {}, false, 1224, 612},
      {"fit by width", {"-m", "tgp", "--fit", "W"}, 1604, 1364, {}, false, 1600, 800},
      {"the variables win", {"-m", "sixel", "-w", "40", "-h", "10"}, 804, 684,
       {{"TOVI_CELL_WIDTH", "10"}, {"TOVI_CELL_HEIGHT", "20"}}, false, 400, 200},
      // Each on its own: 16 x 10 cells, too low for the whole width.
      {"one variable", {"-m", "sixel"}, 1604, 1364, {{"TOVI_CELL_HEIGHT", "10"}}, false, 720, 360},
      {"reported by /dev/tty", {"-m", "sixel"}, 804, 684, {}, true, 800, 400},
      // Less than a pixel a cell is no report.
      {"under a pixel a cell", {"-m", "sixel"}, 60, 684, {}, false, 1000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.args = c.args;
    o.args.push_back(wide);
    o.env = c.env;
    o.env["TERM"] = "xterm-256color";
    o.stdoutOnPty = !c.controllingOnly;
    o.ptyAsControllingOnly = c.controllingOnly;
    o.detachTty = !c.controllingOnly;
    o.ptyColumns = 100;
    o.ptyRows = 40;
    o.ptyPixelWidth = c.pixelWidth;
    o.ptyPixelHeight = c.pixelHeight;
    RunResult r = runTovi(o);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.args[1] == "tgp") {
      const Sent sent = decodeInlineImage(r.out, true);
      EXPECT_EQ(sent.width, c.width);
      EXPECT_EQ(sent.height, c.height);
    } else {
      const std::string start =
          "\x1bP0;0;8q\"1;1;" + std::to_string(c.width) + ";" + std::to_string(c.height) + "#";
      EXPECT_TRUE(withoutGeometryQuestion(r.out).starts_with(start)) << r.out.substr(0, 40);
    }
  }
}

// A quarter turn: what is derived keeps the shape of the picture as drawn,
// standing; a size given whole is filled as given. wide.png is 1000 x 500,
// so turned 500 x 1000; a 100 x 30 terminal of 10 x 20 cells.
TEST(PixelModes, QuarterTurnKeepsTheTurnedShape) {
  const std::string wide = dataPath("app/wide.png");
  struct Case {
    std::vector<std::string> args;
    int width, height;  // pixels, or columns and lines in a text mode
  } cases[] = {
      {{"-m", "sixel", "-r", "90", "-w", "40"}, 400, 800},
      {{"-m", "tgp", "-r", "270", "-h", "10"}, 100, 200},
      // Nothing given: as high as 26 rows of 20 pixels allow.
      {{"-m", "tgp", "-r", "90"}, 260, 520},
      {{"-m", "sixel", "-r", "270", "--fit"}, 260, 520},
      {{"-m", "sixel", "-r", "90", "--fit", "W"}, 1000, 2000},
      {{"-m", "tgp", "-r", "90", "-w", "30", "-h", "10"}, 300, 200},
      // A half turn keeps the shape it has.
      {{"-m", "sixel", "-r", "180", "-w", "40"}, 400, 200},
      // Text: a cell shows two pixel rows, so 20 columns take 20 lines.
      {{"-m", "rgb", "-r", "90", "-w", "20"}, 20, 20},
      {{"-m", "ascii", "-r", "270", "-h", "10"}, 10, 10},
      {{"-m", "256", "-r", "90"}, 40, 40},
      {{"-m", "grayscale", "-r", "90", "--fit"}, 26, 26},
      {{"-m", "rgb", "-r", "90", "--fit", "W"}, 100, 100},
      {{"-m", "rgb", "-r", "90", "-w", "30", "-h", "10"}, 30, 10},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    RunOptions o;
    o.args = c.args;
    o.args.push_back(wide);
    o.env = {{"TERM", "xterm-256color"}};
    o.stdoutOnPty = true;
    o.ptyColumns = 100;
    o.ptyRows = 30;
    RunResult r = runTovi(o);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& mode = c.args[1];
    if (mode == "tgp") {
      const Sent sent = decodeInlineImage(r.out, true);
      EXPECT_EQ(sent.width, c.width);
      EXPECT_EQ(sent.height, c.height);
    } else if (mode == "sixel") {
      const std::string start =
          "\x1bP0;0;8q\"1;1;" + std::to_string(c.width) + ";" + std::to_string(c.height) + "#";
      EXPECT_TRUE(withoutGeometryQuestion(r.out).starts_with(start)) << r.out.substr(0, 40);
    } else {
      // Lines, and the cells of the first: a half block each, or one
      // character of the ramp in ascii.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.height);
      const std::string first = r.out.substr(0, r.out.find('\n'));
      std::size_t cells = 0;
      if (mode == "ascii") {
        cells = first.size();
      } else {
        for (std::size_t at = first.find("\u2580"); at != std::string::npos; at = first.find("\u2580", at + 1)) {
          ++cells;
        }
      }
      EXPECT_EQ(cells, static_cast<std::size_t>(c.width));
    }
  }
}

}  // namespace
}  // namespace tovi::testing
