// SVG: told from other text by its prolog, drawn at the size asked for
// (sharp, not enlarged from a small raster), never reaching outside itself,
// hostile documents refused and sizes at the edges said as they are.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "sources/formats/format_list.h"
#include "sources/formats/svg_prolog.h"
#include "support/decode_fixtures.h"
#include "support/pictures.h"

namespace tovi::testing {
namespace {

using Data = std::vector<std::uint8_t>;

TEST(SvgProlog, TellsSvgFromOtherText) {
  struct PrologCase {
    std::string text;
    SvgProlog verdict;
  };
  const PrologCase cases[] = {
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", SvgProlog::svg},
      {"\xEF\xBB\xBF \n\t<svg>", SvgProlog::svg},
      {"<?xml version='1.0'?><!-- a <svg> in a comment --><svg width='1'>", SvgProlog::svg},
      {"<!DOCTYPE svg [ <!ENTITY a 'x>y'> ]>\n<svg:svg xmlns:svg='...'>", SvgProlog::svg},
      {"<?xml version='1.0'?>\n<html><svg/></html>", SvgProlog::notSvg},
      {"<svgfoo>", SvgProlog::notSvg},
      {"hello <svg>", SvgProlog::notSvg},
      {"<!ELEMENT svg>", SvgProlog::notSvg},
      {"", SvgProlog::incomplete},
      {"   ", SvgProlog::incomplete},
      {"<?xml version='1.0'", SvgProlog::incomplete},
      {"<!-- unfinished", SvgProlog::incomplete},
      {"<!-", SvgProlog::incomplete},
      {"<!DOC", SvgProlog::incomplete},
      {"<sv", SvgProlog::incomplete},
  };
  for (const PrologCase& c : cases) {
    EXPECT_EQ(svgProlog(c.text), c.verdict) << c.text;
  }
  const Data svgz = readFixture("svg_shapes.svgz");
  EXPECT_EQ(svgPrologOf(svgz), SvgProlog::svg);
  Data gzipped(128);
  uLongf size = gzipped.size();
  const std::string html = "<html></html>";
  ASSERT_EQ(compress(gzipped.data(), &size, reinterpret_cast<const Bytef*>(html.data()), html.size()),
            Z_OK);
  EXPECT_EQ(decodeFailure(gzipped), "image: unknown format") << "zlib, not gzip";
}

// Drawn at the size asked for: the edges stay sharp instead of being
// enlarged from a small raster.
TEST(SvgDecode, DrawsAtTheTargetSize) {
  const Data svg = readFixture("svg_shapes.svg");
  int askedWidth = 0, askedHeight = 0;
  const TargetSize fourTimes = [&](int w, int h) {
    askedWidth = w;
    askedHeight = h;
    return std::pair{w * 4, h * 4};
  };
  const ReducedPicture picture = decodeBytesForSize(svg, fourTimes);
  EXPECT_EQ(askedWidth, 64);
  EXPECT_EQ(askedHeight, 48);
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
  const Image want = decodeFixture("svg_shapes_256.ref.png");
  ASSERT_EQ(picture.image.width(), 256);
  ASSERT_EQ(picture.image.height(), 192);
  EXPECT_GE(psnrRgba(picture.image, want), 45);
  // The quadrants' border at x = 128 is one pixel wide, not a blur.
  const std::uint8_t* left = picture.image.pixel(127, 20);
  const std::uint8_t* right = picture.image.pixel(128, 20);
  EXPECT_EQ(left[0], 0xd0);
  EXPECT_EQ(right[0], 0x20);
  // No target (0 x 0): the document's own size.
  const ReducedPicture own = decodeBytesForSize(svg, [](int, int) { return std::pair{0, 0}; });
  EXPECT_EQ(own.image.width(), 64);
  EXPECT_EQ(own.image.height(), 48);
}

// The size asked for decides the size drawn, alike for a document and
// its compressed form: a side of 0 is drawn 1 pixel long, and an answer
// with a negative side (--fit in a tiny terminal), or 0 x 0, asks for no
// size: the document's own.
TEST(SvgDecode, OddTargetsDrawAlikeCompressedOrNot) {
  const struct {
    int askedW, askedH;
    int drawnW, drawnH;
  } cases[] = {
      {.askedW = 7, .askedH = -7, .drawnW = 64, .drawnH = 48},
      {.askedW = -7, .askedH = 7, .drawnW = 64, .drawnH = 48},
      {.askedW = -160, .askedH = -80, .drawnW = 64, .drawnH = 48},
      {.askedW = 0, .askedH = 0, .drawnW = 64, .drawnH = 48},
      {.askedW = 7, .askedH = 0, .drawnW = 7, .drawnH = 1},
      {.askedW = 0, .askedH = 30, .drawnW = 1, .drawnH = 30},
      {.askedW = 32, .askedH = 24, .drawnW = 32, .drawnH = 24},
  };
  for (const char* file : {"svg_shapes.svg", "svg_shapes.svgz"}) {
    const Data bytes = readFixture(file);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << file << " asked " << c.askedW << "x" << c.askedH);
      const ReducedPicture picture =
          decodeBytesForSize(bytes, [&](int, int) { return std::pair{c.askedW, c.askedH}; });
      EXPECT_EQ(picture.image.width(), c.drawnW);
      EXPECT_EQ(picture.image.height(), c.drawnH);
      EXPECT_EQ(picture.width, 64);
      EXPECT_EQ(picture.height, 48);
    }
  }
}

TEST(SvgDecode, DocumentsWithoutASizeGetADefault) {
  const auto sizeOf = [](const std::string& text) {
    const Image image = decodeBytes(Data(text.begin(), text.end()));
    return std::pair{image.width(), image.height()};
  };
  const std::string ns = "xmlns='http://www.w3.org/2000/svg'";
  EXPECT_EQ(sizeOf("<svg " + ns + " viewBox='0 0 64 48'><rect width='64' height='48'/></svg>"),
            (std::pair{512, 384}));
  EXPECT_EQ(sizeOf("<svg " + ns + " viewBox='0 0 10 20'/>"), (std::pair{256, 512}));
  EXPECT_EQ(sizeOf("<svg " + ns + "/>"), (std::pair{512, 512}));
  EXPECT_EQ(sizeOf("<svg " + ns + " width='2in' height='1in'/>"), (std::pair{192, 96}));
}

// Files on disk and URLs named inside an SVG are not loaded: the picture
// shows nothing where they would be, and the server is never contacted.
TEST(SvgDecode, LoadsNothingFromOutside) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.png";
  const std::string file = "file://" + fixturePath("png_rgba8.png");

  const std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='32' height='16'>"
      "<image x='0' y='0' width='16' height='16' href='" + file + "'/>"
      "<image x='16' y='0' width='16' height='16' xlink:href='" + url + "'/>"
      "<image x='0' y='0' width='16' height='16' href='png_rgba8.png'/>"
      "<style>@import url(" + url + ");</style></svg>";
  const Image image = decodeBytes(Data(text.begin(), text.end()));
  ASSERT_EQ(image.width(), 32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_EQ(image.pixel(x, y)[3], 0) << "pixel " << x << "," << y << " was drawn";
    }
  }
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the SVG's URL was fetched";
  ::close(listener);

  // The same picture inlined as a data: URL is part of the document.
  const std::string inlined =
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><image width='8' height='8' "
      "href='data:image/svg+xml;utf8,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%228%22 "
      "height=%228%22%3E%3Crect width=%228%22 height=%228%22 fill=%22red%22/%3E%3C/svg%3E'/></svg>";
  const Image drawn = decodeBytes(Data(inlined.begin(), inlined.end()));
  EXPECT_EQ(drawn.pixel(4, 4)[3], 255);
}

// An external entity would read a file into the text; entities that expand
// exponentially would take the memory. The parser refuses both.
TEST(SvgDecode, HostileDocumentsAreRefused) {
  std::string laughs = "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">";
  for (char level = 'b'; level <= 'h'; ++level) {
    laughs += std::string("<!ENTITY ") + level + " \"";
    for (int i = 0; i < 20; ++i) laughs += std::string("&") + static_cast<char>(level - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><text>&h;</text></svg>";
  const std::string external =
      "<!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" + fixturePath("svg_shapes.svg") +
      "'>]><svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><text>&x;</text></svg>";
  // The expansion is said in words, not as libxml2's error number.
  EXPECT_EQ(decodeFailure(Data(laughs.begin(), laughs.end())),
            "svg: the document expands its entities beyond the limit");
  const std::string error = decodeFailure(Data(external.begin(), external.end()));
  EXPECT_EQ(error.rfind("svg: XML parse error", 0), 0u) << error;
}

// Sizes at the edges say what is wrong with them, or are drawn.
TEST(SvgDecode, ExtremeSizesSayWhatTheyAre) {
  const std::string ns = "xmlns='http://www.w3.org/2000/svg'";
  const std::string huge = "<svg " + ns + " width='1e30' height='1'/>";
  EXPECT_EQ(decodeFailure(Data(huge.begin(), huge.end())),
            "svg: the size it declares is too large (1e+30x1 pixels)");
  // 1 x 100000 shown 600 pixels high: the width rounds to nothing and is
  // drawn one pixel wide.
  const std::string thin = "<svg " + ns + " width='1' height='100000'><rect width='1' height='100000' fill='red'/></svg>";
  const ReducedPicture drawn = decodeBytesForSize(Data(thin.begin(), thin.end()),
                                                  [](int, int) { return std::pair{0, 600}; });
  EXPECT_EQ(drawn.image.width(), 1);
  EXPECT_EQ(drawn.image.height(), 600);
  EXPECT_EQ(drawn.height, 100000);
  // At its own size it is beyond what cairo draws, which is not memory.
  EXPECT_EQ(decodeFailure(Data(thin.begin(), thin.end())),
            "svg: too large to draw (1x100000 pixels; cairo draws at most 32767 a side)");
}

}  // namespace
}  // namespace tovi::testing
