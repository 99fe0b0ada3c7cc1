// --paste against a real X server: a private Xvfb, xclip owning the
// CLIPBOARD selection with each kind of content, and a loopback HTTP server
// for URLs. What tovi prints from the clipboard is compared with what it
// prints for the same picture read from a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "e2e/loopback_http_server.h"
#include "e2e/run_binary.h"
#include "support/read_file.h"
#include "support/sanitizers.h"
#include "sources/formats/size_limit.h"
#include "e2e/xvfb_session.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

constexpr const char* emptyLine = "Clipboard is empty\n";
constexpr const char* undecodableLine = "Cannot decode image from clipboard content\n";

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Paste : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("tovi-e2e-paste");
    if (!haveProgram("xclip")) {
      whyNot_ = "xclip is not installed (scripts/setup installs it)";
      return;
    }
    xvfb_ = XvfbSession::start(dir_->path(), whyNot_).release();
  }
  static void TearDownTestSuite() {
    owner_.reset();
    delete xvfb_;
    xvfb_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!xvfb_) GTEST_SKIP() << whyNot_;
  }
  void TearDown() override { owner_.reset(); }

  // xclip owns the clipboard with the file's bytes as the given type, until
  // the next call or the end of the test.
  static void own(const std::string& file, const std::string& type) {
    owner_.reset();
    owner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file},
        xvfb_->baseEnvironment(), dir_->file("xclip.log"));
    // Ready once another client can read its list of types.
    for (int i = 0; i < 200; ++i) {
      if (runToEnd({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, xvfb_->baseEnvironment(), 5) == 0) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "xclip did not take the clipboard";
  }
  static void ownText(const std::string& text) {
    const std::string file = dir_->file("clip.txt");
    writeFile(file, text);
    own(file, "UTF8_STRING");
  }

  static RunResult paste(std::vector<std::string> extra = {}) {
    RunOptions o;
    o.args = {"--paste", "--mode", "ascii", "-w", "24"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.env = xvfb_->baseEnvironment();
    o.workDir = dir_->path();
    return runTovi(o);
  }
  // The binary with `args` and the clipboard, and its peak memory.
  static RunResult measuredPaste(const std::vector<std::string>& args, long* peakKiB) {
    RunOptions o;
    const std::string peakPath = dir_->file("peak");
    o.program = TOVI_PEAK_MEMORY;
    o.args = {peakPath, binaryPath()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = xvfb_->baseEnvironment();
    o.workDir = dir_->path();
    const RunResult r = runTovi(o);
    std::ifstream(peakPath) >> *peakKiB;
    return r;
  }
  // The budget and the program's fixed overhead beside it.
  static long limitKiB() { return static_cast<long>((pictureMemoryBudget() + (64 << 20)) / 1024); }
  static std::string fromFile(const std::string& path) {
    RunResult r = runTovi({"--mode", "ascii", "-w", "24", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static ScratchDir* dir_;
  static XvfbSession* xvfb_;
  static std::string whyNot_;
  static std::unique_ptr<ChildProcess> owner_;
};

ScratchDir* Paste::dir_ = nullptr;
XvfbSession* Paste::xvfb_ = nullptr;
std::string Paste::whyNot_;
std::unique_ptr<ChildProcess> Paste::owner_;

TEST_F(Paste, PictureInTheClipboard) {
  // The noise picture is several megabytes: xclip sends it with INCR.
  const std::string noise = dir_->file("noise.png");
  ASSERT_EQ(std::system(("convert -size 900x700 xc: +noise Random -define png:compression-level=1 " + noise).c_str()),
            0);
  ASSERT_GT(std::filesystem::file_size(noise), 1u << 20);
  const struct {
    std::string file, type;
  } cases[] = {
      {dataPath("app/quad.png"), "image/png"},
      {dataPath("sources/jpeg_baseline.jpg"), "image/jpeg"},
      {dataPath("sources/gif_plain.gif"), "image/gif"},
      {noise, "image/png"},
      {dataPath("sources/avif_alpha.avif"), "image/avif"},
      {dataPath("sources/heif_rgb.heic"), "image/heic"},
      {dataPath("sources/jxl_rgb.jxl"), "image/jxl"},
      // Not among the types asked for by name: taken as any other image/*.
      {dataPath("sources/qoi_rgba8.qoi"), "image/qoi"},
  };
  for (const auto& c : cases) {
    own(c.file, c.type);
    RunResult r = paste();
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, fromFile(c.file)) << c.file;
  }
  // A file draws an SVG at the size shown; the clipboard's comes at its
  // own size and is resized, so only the shape of the text is the same.
  const std::string svg = dataPath("sources/svg_shapes.svg");
  own(svg, "image/svg+xml");
  RunResult r = paste();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string expected = fromFile(svg);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(expected.begin(), expected.end(), '\n'));
  EXPECT_EQ(r.out.size(), expected.size());
}

// A picture whose decoder library cannot be loaded (an empty stand-in
// comes first on the search path) is named as the reason, not "empty".
TEST_F(Paste, PictureNeedingAMissingLibrarySaysWhich) {
  own(dataPath("sources/avif_rgb.avif"), "image/avif");
  RunOptions o;
  o.args = {"--paste", "--mode", "ascii"};
  o.env = xvfb_->baseEnvironment();
  o.env["LD_LIBRARY_PATH"] = TOVI_FAKE_LIBRARY_DIR;
  o.workDir = dir_->path();
  const RunResult r = runTovi(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "AVIF needs libavif (Debian package libavif15)\n");
}

// Every byte outside the unreserved characters and '/' as %XX.
std::string percentEncoded(const std::string& path) {
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST_F(Paste, TextInTheClipboard) {
  // Its base64 ends in padding and holds both '+' and '/'.
  const std::string picture = dataPath("app/tall.png");
  const std::string expected = fromFile(picture);
  std::filesystem::copy_file(picture, dir_->file("Shot.JPG"));  // listed extension, any case; decoded by content
  std::filesystem::copy_file(dataPath("sources/tiff_le.tif"), dir_->file("scan.tif"));
  std::filesystem::create_directory(dir_->file("album.png"));
  std::filesystem::copy_file(picture, dir_->file("notes.txt"));  // a picture under an unlisted extension
  std::filesystem::copy_file(picture, dir_->file("my shot.png"));
  // A FIFO nobody writes would keep the run waiting in open.
  ASSERT_EQ(::mkfifo(dir_->file("pipe.png").c_str(), 0600), 0);

  const std::string png = readFile(picture);
  const std::string base64 = captureCommand("base64 -w 0 " + picture);
  const std::string wrapped = captureCommand("base64 -w 60 " + picture);
  std::string urlSafe = base64;
  for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string unpadded = base64;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  ASSERT_NE(unpadded, base64) << "the fixture's base64 needs padding for this case";
  ASSERT_NE(urlSafe, base64) << "the fixture's base64 needs '+' or '/' for this case";

  const struct {
    const char* what;
    std::string text;
    const char* fatal;  // null: the picture is shown
  } cases[] = {
      {"path with upper-case extension and a line feed", dir_->file("Shot.JPG") + "\n", nullptr},
      {"path inside Unicode white space", "\xe3\x80\x80 " + picture + "\t\xc2\xa0", nullptr},
      {"relative path", "Shot.JPG", nullptr},
      {"TIFF path (not a clipboard extension)", dir_->file("scan.tif"), undecodableLine},
      {"unlisted extension", dir_->file("notes.txt"), undecodableLine},
      {"directory", dir_->file("album.png"), undecodableLine},
      {"missing file", dir_->file("gone.png"), undecodableLine},
      {"FIFO", dir_->file("pipe.png"), undecodableLine},
      // What file managers copy: a local file:// URI is that file's path.
      {"file URI", "file://" + picture, nullptr},
      {"file URI, percent-encoded, localhost", "file://localhost" + percentEncoded(dir_->file("my shot.png")),
       nullptr},
      {"file URI list with a comment", "#copied\r\nfile://" + picture + "\r\nfile:///nowhere.png\r\n", nullptr},
      {"file URI of another host", "file://example.org" + picture, undecodableLine},
      {"file URI of a FIFO", "file://" + dir_->file("pipe.png"), undecodableLine},
      {"file URI without a picture extension", "file://" + dir_->file("notes.txt"), undecodableLine},
      {"data URI", "data:image/png;base64," + base64, nullptr},
      {"data URI wrapped over lines", "data:image/png;base64," + wrapped, nullptr},
      {"bare base64", base64, nullptr},
      {"URL-safe base64", urlSafe, nullptr},
      {"base64 without its padding", unpadded, undecodableLine},
      {"marker with nothing after it", "data:image/png;base64,", undecodableLine},
      {"raw picture bytes as text", png, nullptr},
      {"invalid UTF-8 and NUL bytes", std::string("\xff\xfe\0\0 \x80 junk\0", 12), undecodableLine},
      {"NUL inside a path", std::string("nope\0/", 6) + picture, undecodableLine},
      {"white space only", " \n\t\r\n\xe2\x80\xa8 ", emptyLine},
  };
  for (const auto& c : cases) {
    ownText(c.text);
    RunResult r = paste();
    if (c.fatal) {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, c.fatal) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
    } else {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.out, expected) << c.what;
    }
  }
}

// A file manager offers copied files as text/uri-list, often alone.
TEST_F(Paste, UriListTypeOpensTheLocalFile) {
  const std::string picture = dataPath("app/tall.png");
  const std::string list = dir_->file("copied.uris");
  writeFile(list, "file://" + percentEncoded(picture) + "\r\n");
  own(list, "text/uri-list");
  RunResult r = paste();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, fromFile(picture));
  writeFile(list, "file://otherhost" + percentEncoded(picture) + "\r\n");
  own(list, "text/uri-list");
  r = paste();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, undecodableLine);
}

// The file the clipboard names is the picture's source: --output may not
// be it.
TEST_F(Paste, OutputOverTheNamedFileIsRefused) {
  const std::string photo = dir_->file("kept.png");
  std::filesystem::copy_file(dataPath("app/quad.png"), photo);
  const std::string bytes = readFile(photo);
  ownText(photo);
  RunResult r = paste({"-o", photo});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error creating output file: " + photo + " is the input file\n");
  EXPECT_EQ(readFile(photo), bytes);
}

TEST_F(Paste, UrlsFromTheClipboard) {
  const std::string picture = dataPath("app/quad.png");
  const std::string expected = fromFile(picture);
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir_->path(), picture, whyNot);
  ASSERT_TRUE(server) << whyNot;
  std::string upper = server->url("/picture");
  upper.replace(0, 4, "HTTP");

  const struct {
    const char* what;
    std::string url;
    bool shown;
  } cases[] = {
      {"picture", server->url("/picture"), true},
      {"scheme in capitals", upper, true},
      {"ten redirects", server->url("/redirect/10"), true},
      {"eleven redirects", server->url("/redirect/11"), false},
      {"404 with an HTML page", server->url("/missing"), false},
      {"redirect to file: is not followed", server->url("/to-file"), false},
  };
  for (const auto& c : cases) {
    ownText(c.url + "\n");
    RunResult r = paste();
    if (c.shown) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.out, expected) << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, undecodableLine) << c.what;
    }
  }
}

TEST_F(Paste, HttpsWithAnUntrustedCertificateIsRefused) {
  if (!haveProgram("openssl")) GTEST_SKIP() << "openssl is not installed (scripts/setup installs it)";
  const std::string cert = dir_->file("cert.pem");
  const std::string key = dir_->file("key.pem");
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                         key + " -out " + cert + " 2>/dev/null")
                            .c_str()),
            0);
  const std::string picture = dataPath("app/quad.png");
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir_->path(), picture, whyNot, cert, key);
  ASSERT_TRUE(server) << whyNot;
  // The server does answer over TLS when its certificate is trusted.
  EXPECT_EQ(captureCommand("python3 -c \"import ssl,urllib.request;c=ssl.create_default_context(cafile='" + cert +
                           "');print(len(urllib.request.urlopen('" + server->url("/picture") +
                           "',context=c).read()))\""),
            std::to_string(std::filesystem::file_size(picture)) + "\n");

  ownText(server->url("/picture"));
  RunResult r = paste();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, undecodableLine);
}

// The whole exchange has a 15-second limit; this one waits it out (CTest
// runs it beside the others).
TEST_F(Paste, UrlThatNeverAnswersIsAbandoned) {
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir_->path(), dataPath("app/quad.png"), whyNot);
  ASSERT_TRUE(server) << whyNot;
  ownText(server->url("/never"));
  const auto start = std::chrono::steady_clock::now();
  RunResult r = paste();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, undecodableLine);
  EXPECT_GE(seconds, 14.5);
  EXPECT_LT(seconds, 30.0);
}

// A body that never ends is cut at the memory budget as it arrives: the
// run holds the budget at most, once (doubling copies held three times it).
TEST_F(Paste, UrlWhoseBodyNeverEndsStaysWithinTheBudget) {
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir_->path(), dataPath("app/quad.png"), whyNot);
  ASSERT_TRUE(server) << whyNot;
  ownText(server->url("/endless"));
  RunOptions o;
  const std::string peakPath = dir_->file("peak");
  o.program = TOVI_PEAK_MEMORY;
  o.args = {peakPath, binaryPath(), "--paste", "--mode", "ascii", "-w", "24"};
  o.env = xvfb_->baseEnvironment();
  o.workDir = dir_->path();
  const RunResult r = runTovi(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, undecodableLine);
  long peakKiB = 0;
  std::ifstream(peakPath) >> peakKiB;
  if (!sanitizedBuild) {
    EXPECT_LT(peakKiB, static_cast<long>((pictureMemoryBudget() + (64 << 20)) / 1024))
        << "peak " << peakKiB / 1024 << " MiB";
  }
}

// The clipboard's content held once, and a picture from it decoded for
// the size it is shown at, as from a file: a text of two thirds of the
// budget that is no picture (it is base64 of zeros) ends within the budget,
// and a 64-megapixel JPEG costs about what it costs from its file, not
// the 256 MB of its pixels.
TEST_F(Paste, LargeContentIsHeldOnceAndDecodedForItsShownSize) {
  if (sanitizedBuild) GTEST_SKIP() << "peaks are those of the sanitizers' shadow memory";

  const std::string text = dir_->file("big.txt");
  {
    std::ofstream out(text, std::ios::binary);
    const std::string block(1 << 20, 'A');
    for (std::size_t i = 0; i < pictureMemoryBudget() / 3 * 2 / block.size(); ++i) out << block;
  }
  own(text, "UTF8_STRING");
  long peakKiB = 0;
  RunResult r = measuredPaste({"--paste", "--mode", "ascii", "-w", "24"}, &peakKiB);
  std::filesystem::remove(text);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, undecodableLine);
  EXPECT_LT(peakKiB, limitKiB()) << "text: peak " << peakKiB / 1024 << " MiB";

  // A smooth picture, so that the file is small beside its pixels.
  const int side = 8000;
  const std::string ppm = dir_->file("big.ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6 " << side << " " << side << " 255\n";
    std::string row(std::size_t{3} * side, '\0');
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        row[3 * x] = static_cast<char>(x * 255 / side);
        row[3 * x + 1] = static_cast<char>(y * 255 / side);
        row[3 * x + 2] = 96;
      }
      out << row;
    }
  }
  const std::string jpeg = dir_->file("big.jpg");
  ASSERT_EQ(std::system(("cjpeg -quality 80 -outfile " + jpeg + " " + ppm).c_str()), 0);
  std::filesystem::remove(ppm);
  const long jpegKiB = static_cast<long>(std::filesystem::file_size(jpeg) / 1024);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"--mode", "ascii", "-w", "24"},
                                              std::vector<std::string>{"--mode", "sixel", "-w", "24"}}) {
    std::vector<std::string> byFile = mode;
    byFile.push_back(jpeg);
    long fileKiB = 0;
    const RunResult fromFile = measuredPaste(byFile, &fileKiB);
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    own(jpeg, "image/jpeg");
    std::vector<std::string> byPaste = mode;
    byPaste.push_back("--paste");
    r = measuredPaste(byPaste, &peakKiB);
    EXPECT_EQ(r.status, 0) << mode[1] << ": " << r.err;
    EXPECT_EQ(r.out, fromFile.out) << mode[1];
    // The clipboard's bytes, read from the owner, are held beside what the
    // file costs; the full picture would be 250,000 KiB more.
    EXPECT_LT(peakKiB, fileKiB + 2 * jpegKiB + 32 * 1024)
        << mode[1] << ": peak " << peakKiB << " KiB, from the file " << fileKiB << " KiB";
  }
}

// A document whose drawing would take gigabytes (a chain of 8000 filters,
// each a canvas twice the picture's size), as the clipboard's picture and
// behind a URL: refused within the budget, as from a file.
TEST_F(Paste, DrawingBeyondTheBudgetIsRefusedWithinIt) {
  // Under the sanitizers the drawing is not bounded in memory.
  if (sanitizedBuild) GTEST_SKIP() << "gigabytes of drawing under the sanitizers";
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\">"
      "<filter id=\"f\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\">"
      "<feOffset dx=\"1\" result=\"r0\" in=\"SourceGraphic\"/>";
  for (int i = 1; i < 8000; ++i) {
    svg += "<feOffset dx=\"1\" result=\"r" + std::to_string(i) + "\" in=\"r" + std::to_string(i - 1) + "\"/>";
  }
  svg += "</filter><rect width=\"400\" height=\"400\" fill=\"red\" filter=\"url(#f)\"/></svg>";
  const std::string file = dir_->file("offsets.svg");
  writeFile(file, svg);
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir_->path(), file, whyNot);
  ASSERT_TRUE(server) << whyNot;
  for (const bool byUrl : {false, true}) {
    if (byUrl) {
      ownText(server->url("/picture"));
    } else {
      own(file, "image/svg+xml");
    }
    long peakKiB = 0;
    const RunResult r = measuredPaste({"--paste", "--mode", "tgp"}, &peakKiB);
    EXPECT_EQ(r.status, 1) << byUrl;
    // A clipboard picture that does not decode leaves no text to try.
    EXPECT_EQ(r.err, byUrl ? undecodableLine : emptyLine) << byUrl;
    EXPECT_LT(peakKiB, limitKiB()) << (byUrl ? "by URL" : "as the picture") << ": peak "
                                   << peakKiB / 1024 << " MiB";
  }
}

TEST_F(Paste, OwnerThatIsGoneHungOrDiesMidTransfer) {
  // No owner at all.
  owner_.reset();
  RunResult gone = paste();
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, emptyLine);

  // An owner that never answers: a bounded wait, then a line that says so.
  own(dataPath("app/quad.png"), "image/png");
  ASSERT_EQ(::kill(owner_->pid(), SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  RunResult hung = paste();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(owner_->pid(), SIGCONT);
  EXPECT_EQ(hung.status, 1);
  EXPECT_EQ(hung.err, "Clipboard owner did not answer\n");
  EXPECT_LT(seconds, 10.0);

  // An owner killed while a large transfer is under way: the picture, or
  // an empty clipboard, never a hang or a crash.
  const std::string big = dir_->file("big.png");
  ASSERT_EQ(std::system(("convert -size 1500x1500 xc: +noise Random -define png:compression-level=1 " + big).c_str()),
            0);
  for (int delayMs : {0, 20, 60}) {
    own(big, "image/png");
    std::thread killer([delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      owner_->stop();
    });
    start = std::chrono::steady_clock::now();
    RunResult r = paste();
    killer.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.signal, 0) << delayMs;
    if (r.status != 0) {
      EXPECT_EQ(r.err, emptyLine) << delayMs;
    }
    EXPECT_LT(seconds, 10.0) << delayMs;
  }
}

// Without an X server, and on a native Wayland session.
TEST(PasteUnavailable, SaysWhyInOneLine) {
  const struct {
    std::map<std::string, std::string> env;
    std::string line;
  } cases[] = {
      {{}, "clipboard unavailable: no X11 display (DISPLAY is not set)\n"},
      {{{"DISPLAY", ":999"}}, "clipboard unavailable: cannot open X11 display \":999\"\n"},
      {{{"DISPLAY", ":999"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       "clipboard unavailable: cannot open X11 display \":999\" (native Wayland detected; the Linux clipboard "
       "backend requires X11/XWayland)\n"},
      {{{"WAYLAND_DISPLAY", ""}}, "clipboard unavailable: no X11 display (DISPLAY is not set)\n"},
  };
  for (const auto& c : cases) {
    RunResult r = runTovi({"--paste"}, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
}

// HTTP and X11 are loaded only by runs that read the clipboard: the
// program itself does not link them, so plain runs do not pay their
// start-up cost.
TEST(PasteUnavailable, ClipboardLibrariesAreNotLinked) {
  int status = 0;
  const std::string needed = captureCommand("readelf -d " + binaryPath(), &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(needed.find("NEEDED"), std::string::npos);
  for (const char* library : {"libcurl", "libxcb", "libX11", "libssl"}) {
    EXPECT_EQ(needed.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace tovi::testing
