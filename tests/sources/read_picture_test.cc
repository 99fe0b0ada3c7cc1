#include "sources/read_picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sources/decode.h"
#include "support/decode_fixtures.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace tovi {
namespace {

using testing::readFixture;

// Writes `bytes` into a pipe from another thread, `piece` bytes per write
// (so the reader sees the picture arrive in pieces), then `tail` further
// zero bytes, or zeros without end when tail is SIZE_MAX, until the reader
// closes its side.
class PipeFeed {
 public:
  PipeFeed(std::vector<std::uint8_t> bytes, std::size_t piece, std::size_t tail = 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_ = fds[0];
    writer_ = std::thread([this, bytes = std::move(bytes), piece, tail, fd = fds[1]] {
      // Once the reader has what it wants it closes its side; the next
      // write then fails with EPIPE instead of killing the test.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      bool open = true;
      for (std::size_t at = 0; open && at < bytes.size(); at += piece) {
        open = writeAll(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
        if (open) written_ += std::min(piece, bytes.size() - at);
      }
      const std::vector<std::uint8_t> zeros(65536, 0);
      for (std::size_t left = tail; open && left > 0;) {
        const std::size_t n = std::min(left, zeros.size());
        open = writeAll(fd, zeros.data(), n);
        if (open) written_ += n;
        if (tail != SIZE_MAX) left -= n;
      }
      ::close(fd);
    });
  }
  ~PipeFeed() { written(); }
  // Closes the reader's side and tells how many bytes went into the pipe.
  std::size_t written() {
    closeReader();
    if (writer_.joinable()) writer_.join();
    return written_;
  }
  int fd() const { return read_; }
  // The reader is done: the writer's next write fails and it stops.
  void closeReader() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }

 private:
  static bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  int read_ = -1;
  std::size_t written_ = 0;  // by the writer; read once it has ended
  std::thread writer_;
};

std::string decodeFailure(Bytes bytes) {
  try {
    decodeBytes(bytes);
    return {};
  } catch (const DecodeError& e) {
    return e.what();
  }
}

// A JPEG with an APP1 segment whose content holds a whole small JPEG (an
// EXIF thumbnail): its EOI must not end the picture.
std::vector<std::uint8_t> jpegWithThumbnail() {
  const std::vector<std::uint8_t> jpeg = readFixture("jpeg_baseline.jpg");
  // SOI, then APP1 of 2 + 6 + 8 bytes: "Exif\0\0" and a thumbnail made of
  // SOI, an empty DQT and EOI; then the rest of the picture.
  const std::uint8_t app1[] = {0xFF, 0xE1, 0x00, 16,   'E',  'x',  'i',  'f',  0,    0,
                               0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9};
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + sizeof app1);
  out.push_back(jpeg[0]);
  out.push_back(jpeg[1]);
  for (std::uint8_t b : app1) out.push_back(b);
  for (std::size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
  return out;
}

struct EndCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t end;  // where the read stops
};

std::vector<EndCase> endCases() {
  std::vector<EndCase> cases;
  for (const char* name :
       {"png_rgba8.png", "png_interlaced.png", "png_palette_trns.png", "jpeg_baseline.jpg",
        "jpeg_progressive.jpg", "jpeg_exif_second_app1.jpg", "jpeg_cmyk.jpg",
        "webp_lossy.webp", "webp_lossless.webp", "webp_anim.webp", "bmp_24bit.bmp",
        "bmp_24bit_topdown.bmp", "bmp_1bit.bmp", "bmp_core_8bit.bmp", "bmp_32bit_v5_alpha.bmp",
        "tiff_le.tif", "tiff_be.tif", "avif_alpha.avif", "heif_rgb.heic",
        "jxl_orientation_6.jxl", "jxl_rgb.jxl", "jxl_alpha.jxl", "jxl_16bit.jxl",
        "svg_shapes.svg", "qoi_rgba8.qoi", "qoi_rgb8.qoi"}) {
    std::vector<std::uint8_t> bytes = readFixture(name);
    const std::size_t end = bytes.size();
    cases.push_back({name, std::move(bytes), end});
  }
  // Tiles and BigTIFF, as ImageMagick writes them.
  testing::ScratchDir dir("tovi-read");
  for (const char* spec : {"-define tiff:tile-geometry=8x8 -compress zip TIFF:", "TIFF64:"}) {
    const std::string path = dir.file("t.tif");
    const std::string command = "convert " + testing::fixturePath("png_rgba8.png") + " " + spec + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::uint8_t> bytes = testing::readFileBytes(path);
    const std::size_t end = bytes.size();
    cases.push_back({spec, std::move(bytes), end});
  }
  std::vector<std::uint8_t> thumbnailed = jpegWithThumbnail();
  cases.push_back({"jpeg with a thumbnail in APP1", thumbnailed, thumbnailed.size()});
  // After the last row's end of line, the end-of-picture code is not needed.
  for (const char* name : {"bmp_rle8.bmp", "bmp_rle4.bmp"}) {
    std::vector<std::uint8_t> rle = readFixture(name);
    EXPECT_EQ(rle[rle.size() - 2] * 256 + rle.back(), 0x0001) << name;
    const std::size_t end = rle.size() - 2;
    cases.push_back({name, std::move(rle), end});
  }
  // The first image's data ends before the trailer, which is not needed.
  std::vector<std::uint8_t> gif = readFixture("gif_plain.gif");
  EXPECT_EQ(gif.back(), 0x3B);
  cases.push_back({"gif_plain.gif", gif, gif.size() - 1});
  return cases;
}

// Followed by a megabyte of zeros, and arriving in pieces of every size
// from one byte up, each picture is read to its own end and no further,
// and decodes as the file alone does.
TEST(ReadPicture, StopsAtThePicturesEnd) {
  for (const EndCase& c : endCases()) {
    ASSERT_EQ(decodeFailure(c.bytes), "") << c.name;
    const Image expected = decodeBytes(c.bytes);
    ASSERT_LE(c.end, c.bytes.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      PipeFeed feed(c.bytes, piece, 1 << 20);
      PictureBytes got;
      ASSERT_EQ(readPicture(feed.fd(), got), 0) << c.name;
      ASSERT_EQ(got.size, c.end) << c.name << ", pieces of " << piece;
      EXPECT_EQ(std::memcmp(got.data.get(), c.bytes.data(), got.size), 0) << c.name;
      const Image image = decodeBytes(got.view());
      ASSERT_EQ(image.byteSize(), expected.byteSize()) << c.name;
      EXPECT_EQ(std::memcmp(image.data(), expected.data(), image.byteSize()), 0) << c.name;
    }
  }
}

// Of an animated GIF only the first frame is shown, so only it is read.
TEST(ReadPicture, GifEndsAfterItsFirstFrame) {
  const std::vector<std::uint8_t> gif = readFixture("gif_anim.gif");
  PipeFeed feed(gif, 4096);
  PictureBytes got;
  ASSERT_EQ(readPicture(feed.fd(), got), 0);
  EXPECT_LT(got.size, gif.size());
  const Image first = decodeBytes(got.view());
  const Image whole = decodeBytes(gif);
  ASSERT_EQ(first.byteSize(), whole.byteSize());
  EXPECT_EQ(std::memcmp(first.data(), whole.data(), first.byteSize()), 0);
}

// A bare JPEG XL codestream marks no end: what follows it is told apart by
// decoding, and only its first frame, the one shown, is read.
TEST(ReadPicture, JxlCodestreamEndsAfterItsFirstFrame) {
  const std::vector<std::uint8_t> jxl = readFixture("jxl_anim.jxl");
  ASSERT_EQ(jxl[0], 0xFF) << "a bare codestream";
  PipeFeed feed(jxl, 4096, 1 << 20);
  PictureBytes got;
  ASSERT_EQ(readPicture(feed.fd(), got), 0);
  EXPECT_LT(got.size, jxl.size());
  const Image first = decodeBytes(got.view());
  const Image whole = decodeBytes(jxl);
  ASSERT_EQ(first.byteSize(), whole.byteSize());
  EXPECT_EQ(std::memcmp(first.data(), whole.data(), first.byteSize()), 0);
}

// A bare codestream libjxl cannot decode, followed by data without end:
// the reading stops a step after the fault, at the same byte whatever
// sizes the pipe delivers, and the decoder says what is wrong.
TEST(ReadPicture, UndecodableJxlCodestreamStopsAtOnce) {
  const std::vector<std::uint8_t> damaged = testing::readFileBytes(
      std::string(TOVI_SOURCE_DIR) +
      "/fuzz/corpus/picture_extent/jxl-codestream-fault-seen-in-the-first-pieces.jxl");
  ASSERT_GE(damaged.size(), 2u);
  ASSERT_EQ(damaged[0], 0xFF) << "a bare codestream";
  std::size_t size = 0;
  for (const std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    PipeFeed feed(damaged, piece, SIZE_MAX);
    PictureBytes got;
    ASSERT_EQ(readPicture(feed.fd(), got), 0);
    EXPECT_LE(got.size, std::size_t{64 * 1024});
    if (size != 0) {
      EXPECT_EQ(got.size, size);
    }
    size = got.size;
    try {
      decodeBytes(got.view());
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), "jxl: invalid format");
    }
  }
}

// Data that matches no signature fails on its first bytes, even when it
// never ends.
TEST(ReadPicture, UnknownDataFailsAtOnce) {
  for (const char* path : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    PictureBytes got;
    try {
      readPicture(fd, got);
      ADD_FAILURE() << path << " was read as a picture";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), "image: unknown format") << path;
    }
    ::close(fd);
  }
}

// A picture's start followed by data without end, or a picture larger than
// the budget: the read stops at the budget and says so.
TEST(ReadPicture, StopsAtTheMemoryBudget) {
  constexpr std::size_t budget = 3 << 20;
  const std::vector<std::uint8_t> png = readFixture("png_rgba8.png");
  // A comment extension whose 255-byte sub-blocks go on past the budget.
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0xFE};
  while (gif.size() <= budget) {
    gif.push_back(255);
    gif.insert(gif.end(), 255, 'x');
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> start;
    std::size_t tail;
    const char* message;
  } cases[] = {
      // Zeros after SOI are bytes before a marker that never comes.
      {"jpeg then zeros", {0xFF, 0xD8}, SIZE_MAX,
       "jpeg: too large (its data passes the memory budget of 3 MiB)"},
      {"gif with an endless comment", gif, 0,
       "gif: too large (its data passes the memory budget of 3 MiB)"},
      // A directory beyond the budget fails before reading up to it.
      {"tiff with its directory at 4 MiB",
       {'I', 'I', '*', 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SIZE_MAX,
       "tiff: too large (its data passes the memory budget of 3 MiB)"},
      // A RIFF size beyond the budget fails before reading it.
      {"webp claiming 4 GiB",
       {'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0xFF, 'W', 'E', 'B', 'P'}, 0,
       "webp: too large (its data passes the memory budget of 3 MiB)"},
  };
  for (const auto& c : cases) {
    PipeFeed feed(c.start, 65536, c.tail);
    PictureBytes got;
    try {
      readPicture(feed.fd(), got, budget);
      ADD_FAILURE() << c.name << ": read " << got.size << " bytes";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

// Data broken at its first structure, then zeros without end: the reading
// stops there with the reason, having taken a few bytes, not the budget.
TEST(ReadPicture, StopsAtTheFirstBrokenStructure) {
  const std::vector<std::uint8_t> png = readFixture("png_rgba8.png");
  std::vector<std::uint8_t> longChunk(png.begin(), png.begin() + 33);
  longChunk.insert(longChunk.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  std::vector<std::uint8_t> badHeaderCrc(png.begin(), png.begin() + 33);
  badHeaderCrc[30] ^= 0x01;
  const std::vector<std::uint8_t> gif = readFixture("gif_plain.gif");
  const struct {
    const char* name;
    std::vector<std::uint8_t> start;
    const char* message;
  } cases[] = {
      {"png then zeros", {png.begin(), png.begin() + 33},
       "png: invalid format: a chunk whose type is not four letters"},
      {"png with a chunk longer than PNG allows", longChunk,
       "png: invalid format: a chunk longer than 2^31 - 1 bytes"},
      {"png whose header fails its CRC", badHeaderCrc, "png: invalid format: chunk CRC mismatch"},
      {"jpeg with an APP0 of length 0", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0},
       "jpeg: invalid format: a marker segment shorter than its length field"},
      {"gif screen then zeros", {gif.begin(), gif.begin() + 16},
       "gif: invalid format: a block that cannot start where it does"},
      {"tiff header then zeros", {'I', 'I', '*', 0, 0, 0, 0, 0},
       "tiff: invalid format: a first directory inside the header"},
  };
  for (const auto& c : cases) {
    PipeFeed feed(c.start, 65536, SIZE_MAX);
    PictureBytes got;
    try {
      readPicture(feed.fd(), got, std::size_t{1} << 30);
      ADD_FAILURE() << c.name << ": read " << got.size << " bytes";
    } catch (const DecodeError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    // What the reader took, the pipe's buffer and the writer's last piece.
    EXPECT_LT(feed.written(), std::size_t{1} << 20) << c.name;
  }
}

// Too little data for a signature, or a picture cut short: the reader hands
// over what there is and the decoder tells what is wrong, as before.
TEST(ReadPicture, ShortDataIsLeftToTheDecoder) {
  const std::vector<std::uint8_t> png = readFixture("png_rgba8.png");
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* failure;
  } cases[] = {
      {"empty", {}, "image: unknown format"},
      {"BM alone", {'B', 'M'}, "bmp: unexpected EOF"},
      {"half a PNG", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}, nullptr},
  };
  for (const auto& c : cases) {
    PipeFeed feed(c.bytes, 3);
    PictureBytes got;
    std::string failure;
    try {
      ASSERT_EQ(readPicture(feed.fd(), got), 0) << c.name;
      EXPECT_EQ(got.size, c.bytes.size()) << c.name;
      failure = decodeFailure(got.view());
    } catch (const DecodeError& e) {
      failure = e.what();
    }
    if (c.failure) {
      EXPECT_EQ(failure, c.failure) << c.name;
    } else {
      EXPECT_EQ(failure, decodeFailure(c.bytes)) << c.name;
      EXPECT_NE(failure, "") << c.name;
    }
  }
}

// A directory's files are regular files or they are not opened: a FIFO
// would wait in open for a writer, a device would never end.
TEST(DecodeFileForSize, RegularOnlyRefusesOtherFiles) {
  testing::ScratchDir dir("tovi-read");
  const std::string fifo = dir.file("b.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.file("c.png");
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  const TargetSize none = [](int, int) { return std::pair{0, 0}; };
  for (const std::string& path : {fifo, link}) {
    try {
      decodeFileForSize(path, none, nullptr, FileAccess::regularOnly);
      ADD_FAILURE() << path << " was decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), "open " + path + ": not a regular file");
    }
  }
  // A link to a regular picture is fine.
  const std::string picture = dir.file("d.png");
  ASSERT_EQ(::symlink(testing::fixturePath("png_rgba8.png").c_str(), picture.c_str()), 0);
  EXPECT_EQ(decodeFileForSize(picture, none, nullptr, FileAccess::regularOnly).width,
            testing::fixtureWidth);
}

}  // namespace
}  // namespace tovi
