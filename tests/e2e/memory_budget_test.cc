// Every run stays within the memory budget and a fixed overhead, whatever
// the input: the small files claiming huge pictures in every mode and in
// the viewer, legal pictures of absurd shapes, data broken at its first
// structure behind gigabytes of nothing, and a compressed SVG followed by
// endless zeros. Each run must end with status 0, or 1 and one line. Peak
// memory is measured by a small process that forks the program (see
// peak_memory.c), and only without sanitizers, whose shadow memory counts
// too. No time is asserted: the work is bounded by the inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/measured_run.h"
#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "pixel/drawing_memory.h"
#include "sources/formats/size_limit.h"
#include "support/flat_png.h"
#include "support/read_file.h"
#include "support/sanitizers.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// The most a run may hold: the budget and the fixed overhead the program
// allows itself beside it.
long limitKiB() {
  return static_cast<long>((pictureMemoryBudget() + drawingOverheadBytes) / 1024);
}

// Status 0 with nothing said, or 1 with one line; within the limit.
void expectBoundedEnd(const MeasuredRun& r, const std::string& what) {
  EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), r.status == 0 ? 0 : 1)
      << what << ": " << r.err;
  if (!sanitizedBuild) {
    EXPECT_LT(r.peakKiB, limitKiB()) << what << ": peak " << r.peakKiB / 1024 << " MiB";
  }
}

std::vector<std::string> hostileFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dataPath("hostile"))) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string testName(std::string name) {
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// The real pixel modes on each small file that claims a huge picture.
class HostilePixelModes : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(HostilePixelModes, EndWithinTheBudget) {
  const auto& [file, mode] = GetParam();
  expectBoundedEnd(runMeasured({"--mode", mode, dataPath("hostile/" + file)}), file + " " + mode);
}

INSTANTIATE_TEST_SUITE_P(Files, HostilePixelModes,
                         ::testing::Combine(::testing::ValuesIn(hostileFiles()),
                                            ::testing::Values("sixel", "tgp")),
                         [](const auto& info) {
                           return testName(std::get<0>(info.param) + "_" + std::get<1>(info.param));
                         });

// One viewer frame of each, in a text mode and a pixel mode, then q.
class HostileViewerFrame : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

// One viewer frame of each of `files` in `mode`, the next asked for with n,
// then q: the exit status and the peak, and what the screen was sent if
// `screen` is given.
MeasuredRun viewerFrames(const std::vector<std::string>& files, const std::string& mode,
                         std::string* screen = nullptr, const std::vector<std::string>& extra = {}) {
  ScratchDir scratch("tovi-budget-viewer");
  const std::string peakPath = scratch.file("peak");
  PtySessionOptions options;
  options.program = TOVI_PEAK_MEMORY;
  options.args = {peakPath, binaryPath(), "--interactive", "--mode", mode};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.args.insert(options.args.end(), files.begin(), files.end());
  options.env = {{"TERM", "xterm-256color"}};
  PtySession session(options);
  MeasuredRun run;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t from = session.output().size();
    // Typed, not sent: the session's process is the measuring one, whose
    // reads do not tell when the viewer has taken a key.
    if (i > 0) session.type("n");
    // A frame ends with its help line, or is one error line. A gigabyte
    // decode under a sanitizer on a busy machine takes a while: the bound
    // only catches a viewer that hangs, inside ctest's own limit.
    bool shown = false;
    for (int tries = 0; tries < 2000 && !shown; ++tries) {
      shown = session.waitForOutput("ESC/Ctrl+C: quit", from, 50);
      const std::size_t error = session.output().find("Error", from);
      if (!shown && error != std::string::npos) shown = session.waitForOutput("\n", error, 50);
    }
    EXPECT_TRUE(shown) << files[i] << ": " << session.output().substr(from);
    if (!shown) return run;
  }
  if (screen != nullptr) *screen = session.output();
  if (!session.sendKeys("q")) return run;
  run.status = session.waitForExit();
  std::ifstream(peakPath) >> run.peakKiB;
  return run;
}

MeasuredRun viewerFrame(const std::string& file, const std::string& mode,
                        std::string* screen = nullptr) {
  return viewerFrames({file}, mode, screen);
}

TEST_P(HostileViewerFrame, EndsWithinTheBudget) {
  const auto& [file, mode] = GetParam();
  const MeasuredRun r = viewerFrame(dataPath("hostile/" + file), mode);
  EXPECT_EQ(r.status, 0);
  if (!sanitizedBuild) {
    EXPECT_LT(r.peakKiB, limitKiB()) << "peak " << r.peakKiB / 1024 << " MiB";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileViewerFrame,
                         ::testing::Combine(::testing::ValuesIn(hostileFiles()),
                                            ::testing::Values("rgb", "tgp")),
                         [](const auto& info) {
                           return testName(std::get<0>(info.param) + "_" + std::get<1>(info.param));
                         });

// 16 x 16,000,000 and 16,000,000 x 16 pixels: each nearly the budget once
// decoded, shown or refused in every mode without a second copy; in the
// text modes, whose resize goes by strips of taps, shown. One test per
// shape and mode, each decoding the gigabyte twice (a run and a viewer
// frame). Outside the sanitizers only: decoding a gigabyte under them
// takes minutes.
class AbsurdShapes : public ::testing::TestWithParam<std::tuple<bool, std::string>> {};

TEST_P(AbsurdShapes, WithinTheBudget) {
  if (sanitizedBuild) GTEST_SKIP() << "a gigabyte of pixels under the sanitizers";
  const auto& [wide, mode] = GetParam();
  ScratchDir scratch("tovi-shapes");
  const std::string file = scratch.file(wide ? "wide.png" : "tall.png");
  writeFlatPng(file, wide ? 16000000 : 16, wide ? 16 : 16000000);
  if (mode == "rgb") {
    // The tall picture is fitted to the height; by width its grid alone
    // would be millions of rows.
    const std::string out = scratch.file("out.txt");
    std::vector<std::string> args{"--mode", "rgb", "-o", out, file};
    if (!wide) args.insert(args.begin(), "--fit");
    const MeasuredRun text = runMeasured(args);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::string shown = readFile(out);
    EXPECT_NE(shown.find("\x1b[38;2;128;128;128;48;2;128;128;128m"), std::string::npos)
        << shown.substr(0, 200);
    EXPECT_LT(text.peakKiB, limitKiB()) << "peak " << text.peakKiB / 1024 << " MiB";
  } else {
    expectBoundedEnd(runMeasured({"--mode", mode, file}), file + " " + mode);
  }
  std::string screen;
  const MeasuredRun frame = viewerFrame(file, mode, &screen);
  EXPECT_EQ(frame.status, 0) << "in the viewer";
  EXPECT_LT(frame.peakKiB, limitKiB()) << "in the viewer: peak " << frame.peakKiB / 1024 << " MiB";
  if (mode == "rgb") {
    EXPECT_EQ(screen.find("Error"), std::string::npos) << "in the viewer";
    EXPECT_NE(screen.find("128;128;128"), std::string::npos) << "in the viewer";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, AbsurdShapes,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("rgb", "sixel", "tgp")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "wide_" : "tall_") +
                                  std::get<1>(info.param);
                         });

// Two legal pictures of nearly the budget each, one after the other in the
// viewer: what the first one took is given back before the second is
// drawn, which is shown, not refused for memory the first left behind.
TEST(GigabytePictures, OneAfterAnotherInTheViewer) {
  if (sanitizedBuild) GTEST_SKIP() << "gigabytes of pixels under the sanitizers";
  ScratchDir scratch("tovi-gigabytes");
  const std::string tall = scratch.file("tall.png");
  const std::string square = scratch.file("square.png");
  writeFlatPng(tall, 16, 16000000);
  writeFlatPng(square, 16384, 16384);
  std::string screen;
  const MeasuredRun r = viewerFrames({tall, square}, "rgb", &screen);
  EXPECT_EQ(r.status, 0);
  const std::size_t error = screen.find("Error");
  EXPECT_EQ(error, std::string::npos) << screen.substr(std::min(error, screen.size()), 200);
  EXPECT_LT(r.peakKiB, limitKiB()) << "peak " << r.peakKiB / 1024 << " MiB";
}

// Dithering in a text mode works on the whole picture before the resize;
// a drawing's whole picture is the one at the size it is shown, not at the
// size it declares: a document of a hundred bytes declaring 16384 x 16384
// is shown, and one of 8000 x 8000 costs what it does undithered.
TEST(DitheredDrawing, IsDrawnAtTheSizeItIsShown) {
  ScratchDir scratch("tovi-dithered-svg");
  for (const int side : {8000, 16384}) {
    const std::string file = scratch.file("d" + std::to_string(side) + ".svg");
    std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\""
                        << side << "\"><circle cx=\"50%\" cy=\"50%\" r=\"40%\" fill=\"#c03\"/></svg>";
    const MeasuredRun r = runMeasured({"-d", "--mode", "rgb", "-w", "40", file});
    EXPECT_EQ(r.status, 0) << side << ": " << r.err;
    std::string screen;
    const MeasuredRun frame = viewerFrames({file}, "256", &screen, {"-d"});
    EXPECT_EQ(frame.status, 0) << side << " in the viewer";
    EXPECT_EQ(screen.find("Error"), std::string::npos) << side << " in the viewer";
    if (!sanitizedBuild) {
      EXPECT_LT(r.peakKiB, 64 * 1024) << side;
      EXPECT_LT(frame.peakKiB, 64 * 1024) << side << " in the viewer";
    }
  }
}

// Documents of a few hundred bytes whose drawing would take gigabytes (a
// chain of filters, each a canvas twice the picture's size) or minutes (a
// turbulence of 5000 octaves): refused with one line naming the cause,
// within the budget, on the command line and in the viewer, whose worker
// thread draws the next picture meanwhile and is drawn after.
std::string chainedOffsets(int count) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\">"
      "<filter id=\"f\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\">"
      "<feOffset dx=\"1\" result=\"r0\" in=\"SourceGraphic\"/>";
  for (int i = 1; i < count; ++i) {
    svg += "<feOffset dx=\"1\" result=\"r" + std::to_string(i) + "\" in=\"r" + std::to_string(i - 1) + "\"/>";
  }
  return svg + "</filter><rect width=\"400\" height=\"400\" fill=\"red\" filter=\"url(#f)\"/></svg>";
}

TEST(HostileDrawing, RefusedForMemoryOrTimeWithinTheBudget) {
  // Under the sanitizers the drawing is not bounded in memory.
  if (sanitizedBuild) GTEST_SKIP() << "gigabytes of drawing under the sanitizers";
  ScratchDir scratch("tovi-hostile-svg");
  const std::string memory = scratch.file("offsets.svg");
  const std::string time = scratch.file("turbulence.svg");
  const std::string plain = scratch.file("plain.svg");
  std::ofstream(memory) << chainedOffsets(8000);
  std::ofstream(time) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"800\">"
                         "<filter id=\"t\"><feTurbulence baseFrequency=\"0.01\" numOctaves=\"5000\"/>"
                         "</filter><rect width=\"800\" height=\"800\" filter=\"url(#t)\"/></svg>";
  std::ofstream(plain) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"80\">"
                          "<rect width=\"80\" height=\"80\" fill=\"#c03\"/></svg>";
  const std::string memoryLine = "svg: too complex to draw (its drawing passes the memory budget of " +
                                 std::to_string(pictureMemoryBudget() >> 20) + " MiB)";
  const std::string timeLine = "svg: too complex to draw (its drawing takes more than 10 seconds)";
  const struct {
    std::string file;
    std::string line;
  } cases[] = {{memory, memoryLine}, {time, timeLine}};
  for (const auto& c : cases) {
    const MeasuredRun r = runMeasured({"--mode", "tgp", c.file});
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.err, "Error loading image: " + c.line + "\n");
    EXPECT_LT(r.peakKiB, limitKiB()) << c.line << ": peak " << r.peakKiB / 1024 << " MiB";
  }
  std::string screen;
  const MeasuredRun frames = viewerFrames({memory, plain}, "sixel", &screen);
  EXPECT_EQ(frames.status, 0);
  const std::size_t error = screen.find("Error: " + memoryLine);
  ASSERT_NE(error, std::string::npos) << screen.substr(0, 300);
  EXPECT_EQ(screen.find("Error", error + 1), std::string::npos) << "the plain drawing after it";
  EXPECT_NE(screen.find("\x1bP", error), std::string::npos) << "the plain drawing is not shown";
  EXPECT_LT(frames.peakKiB, limitKiB()) << "in the viewer: peak " << frames.peakKiB / 1024 << " MiB";
}

// Data that is no picture after its first structure, padded to gigabytes
// (sparse files, taking no disk): refused at that structure by file and by
// standard input, having read a few bytes.
TEST(BrokenStructure, RefusedAtOnceBehindGigabytesOfNothing) {
  ScratchDir scratch("tovi-broken");
  const std::vector<std::uint8_t> gif = readFileBytes(dataPath("sources/gif_plain.gif"));
  const struct {
    const char* name;
    std::vector<std::uint8_t> start;
    const char* line;
  } cases[] = {
      {"z.gif", {gif.begin(), gif.begin() + 16},
       "gif: invalid format: a block that cannot start where it does"},
      {"z.jpg", {0xFF, 0xD8, 0xFF, 0xE0},
       "jpeg: invalid format: a marker segment shorter than its length field"},
      {"z.tif", {'I', 'I', '*', 0, 0, 0, 0, 0},
       "tiff: invalid format: a first directory inside the header"},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.file(c.name);
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.start.data()), static_cast<std::streamsize>(c.start.size()));
    }
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30);
    const MeasuredRun byFile = runMeasured({"-w", "5", path});
    EXPECT_EQ(byFile.status, 1) << c.name;
    EXPECT_EQ(byFile.err, std::string("Error loading image: ") + c.line + "\n");
    const MeasuredRun byStdin = runMeasured({"-w", "5", "-"}, path);
    EXPECT_EQ(byStdin.err, std::string("Error decoding image from stdin: ") + c.line + "\n");
    if (!sanitizedBuild) {
      EXPECT_LT(byFile.peakKiB, 64 * 1024) << c.name;
      EXPECT_LT(byStdin.peakKiB, 64 * 1024) << c.name;
    }
  }
}

// Through a pipe that never ends: a compressed SVG ends where its gzip
// stream does, a bare JPEG XL codestream where its first frame does (found
// by decoding it), and one whose header claims too large a picture is
// refused at its header.
TEST(EndlessPipe, PictureWithAnEndIsShownOrRefusedAtOnce) {
  const struct {
    const char* file;
    int status;
    const char* err;
  } cases[] = {
      {"sources/svg_shapes.svgz", 0, ""},
      {"sources/jxl_rgb.jxl", 0, ""},
      {"sources/jxl_anim.jxl", 0, ""},
      {"hostile/jxl_flat_16384x16384.jxl", 1,
       "Error decoding image from stdin: image: too large (16384x16384 pixels)\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> start = readFileBytes(dataPath(c.file));
    const MeasuredRun r = runMeasured({"--mode", "rgb", "-w", "8", "-"}, "", &start);
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.file;
    if (!sanitizedBuild) {
      EXPECT_LT(r.peakKiB, 64 * 1024) << c.file;
    }
  }
}

// Headers that no picture can have, then endless zeros: refused at the
// header with the decoder's own words, not after a gigabyte of reading.
TEST(EndlessPipe, ImpossibleHeaderIsRefusedAtIt) {
  const struct {
    std::string start;
    const char* line;
  } cases[] = {
      {"qoif", "qoi: invalid format: zero-size picture"},
      {std::string("qoif\0\1\0\0\0\1\0\0\4\0", 14), "image: too large (65536x65536 pixels)"},
      {"BM", "bmp: invalid format: header size 0"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> start(c.start.begin(), c.start.end());
    const MeasuredRun r = runMeasured({"--mode", "rgb", "-w", "8", "-"}, "", &start);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.err, std::string("Error decoding image from stdin: ") + c.line + "\n");
    if (!sanitizedBuild) {
      EXPECT_LT(r.peakKiB, 64 * 1024) << c.line;
    }
  }
}

}  // namespace
}  // namespace tovi::testing
