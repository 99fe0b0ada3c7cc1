// What the decoders do with data they cannot show: unknown data, files cut
// short or damaged, headers claiming absurd sizes, and file errors.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoding/png_encoder.h"
#include "support/decode_fixtures.h"
#include "support/pictures.h"

namespace tovi::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string decodeError(const Bytes& data) {
  try {
    decodeBytes(data);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "(decoded)";
}

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DecodeErrors, DataNoDecoderKnowsIsUnknownFormat) {
  using namespace std::string_view_literals;
  for (std::string_view data :
       {""sv, "hello, world"sv, "\x89PN"sv, "GIF8"sv, "RIFF\0\0\0\0WEB"sv, "II*"sv, "\xff"sv, "qoi"sv}) {
    EXPECT_EQ(decodeError(bytesOf(data)), "image: unknown format") << data.size() << " bytes";
  }
}

const char* const fixtureNames[] = {
    "png_rgba8.png",
    "png_rgb16.png",
    "png_grey8.png",
    "png_interlaced.png",
    "png_palette_trns.png",
    "jpeg_baseline.jpg",
    "jpeg_progressive.jpg",
    "jpeg_grey.jpg",
    "jpeg_cmyk.jpg",
    "jpeg_orientation_6.jpg",
    "gif_anim.gif",
    "gif_plain.gif",
    "bmp_1bit.bmp",
    "bmp_4bit.bmp",
    "bmp_8bit.bmp",
    "bmp_core_8bit.bmp",
    "bmp_24bit.bmp",
    "bmp_16bit_565.bmp",
    "bmp_32bit_v5_alpha.bmp",
    "bmp_rle8.bmp",
    "bmp_rle4.bmp",
    "tiff_le.tif",
    "tiff_be.tif",
    "webp_lossless.webp",
    "webp_lossy.webp",
    "qoi_rgba8.qoi",
    "qoi_rgb8.qoi",
};

std::string formatOf(const std::string& file) { return file.substr(0, file.find('_')); }

// Every prefix of every fixture: a picture or a DecodeError, nothing else.
// Up to half the file nothing can be complete, so that must be an error,
// naming the format once the signature is in. Cut in the middle of the
// pixel data, every format but TIFF (whose directory may sit at the end)
// says so in the same words.
TEST(DecodeErrors, TruncatedFilesFailCleanly) {
  for (const char* file : fixtureNames) {
    SCOPED_TRACE(file);
    const Bytes whole = readFixture(file);
    const std::string prefix = formatOf(file) + ": ";
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      const std::string error = decodeError(part);
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      if (n <= whole.size() / 2) {
        ASSERT_NE(error, "(decoded)") << n << " bytes";
        if (n >= 12) {
          ASSERT_EQ(error.rfind(prefix, 0), 0u) << n << " bytes: " << error;
        }
      }
      if (n == whole.size() / 2 && prefix != "tiff: ") {
        EXPECT_EQ(error, prefix + "unexpected EOF");
      }
    }
  }
}

// Garbage after valid headers: random bytes overwritten in the second half
// of each file. Any outcome but a crash, a hang or a stray exception type is
// fine. (Damaged headers are the fuzz target's business.)
TEST(DecodeErrors, DamagedFilesNeverEscapeAsAnythingElse) {
  std::mt19937 rng(1234);
  for (const char* file : fixtureNames) {
    SCOPED_TRACE(file);
    const Bytes whole = readFixture(file);
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = whole;
      const int hits = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < hits; ++i) {
        const std::size_t half = damaged.size() / 2;
        damaged[half + rng() % (damaged.size() - half)] = static_cast<std::uint8_t>(rng());
      }
      EXPECT_EQ(decodeError(damaged).find('\n'), std::string::npos);
    }
  }
}

void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void putLe(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes chunk = {'I', 'H', 'D', 'R'};
  putBe32(chunk, width);
  putBe32(chunk, height);
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  putBe32(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  putBe32(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  return out;
}

Bytes bmpHeader(std::int32_t width, std::int32_t height) {
  Bytes out = {'B', 'M'};
  putLe(out, 54, 4);  // file size
  putLe(out, 0, 4);
  putLe(out, 54, 4);  // pixel offset
  putLe(out, 40, 4);
  putLe(out, static_cast<std::uint32_t>(width), 4);
  putLe(out, static_cast<std::uint32_t>(height), 4);
  putLe(out, 1, 2);
  putLe(out, 24, 2);
  for (int i = 0; i < 6; ++i) putLe(out, 0, 4);
  return out;
}

Bytes gifHeader(int screenW, int screenH, int frameW, int frameH) {
  Bytes out = bytesOf("GIF89a");
  putLe(out, static_cast<std::uint32_t>(screenW), 2);
  putLe(out, static_cast<std::uint32_t>(screenH), 2);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-colour table
  out.push_back(0x2c);
  putLe(out, 0, 4);
  putLe(out, static_cast<std::uint32_t>(frameW), 2);
  putLe(out, static_cast<std::uint32_t>(frameH), 2);
  out.insert(out.end(), {0, 2});
  return out;
}

Bytes jpegHeader(int width, int height) {
  Bytes out = {0xff, 0xd8, 0xff, 0xc0, 0, 11, 8};
  out.insert(out.end(), {static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                         static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)});
  out.insert(out.end(), {1, 1, 0x11, 0});                        // one grey component
  out.insert(out.end(), {0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0});  // start of scan
  return out;
}

Bytes tiffHeader(std::uint32_t width, std::uint32_t height) {
  Bytes out = bytesOf("II");
  putLe(out, 42, 2);
  putLe(out, 8, 4);
  const std::uint32_t entries[][3] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
      {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, 1},
  };
  putLe(out, std::size(entries), 2);
  for (const auto& e : entries) {
    putLe(out, e[0], 2);
    putLe(out, e[1], 2);
    putLe(out, 1, 4);
    putLe(out, e[2], 4);
  }
  putLe(out, 0, 4);
  return out;
}

Bytes qoiHeader(std::uint32_t width, std::uint32_t height) {
  Bytes out = bytesOf("qoif");
  putBe32(out, width);
  putBe32(out, height);
  out.insert(out.end(), {4, 0});  // RGBA, sRGB
  out.insert(out.end(), {0xfd, 0xfd, 0, 0, 0, 0, 0, 0, 0, 1});  // two runs, the end marker
  return out;
}

// Headers of a few dozen bytes: the size is refused before any pixel
// buffer exists (under ASan an attempt at 40 GB would be reported).
TEST(DecodeErrors, HeadersClaimingImpossibleSizesAreRefused) {
  struct Case {
    const char* what;
    Bytes data;
    const char* message;
  };
  const Case cases[] = {
      {"png", pngHeader(100000, 100000), "image: too large (100000x100000 pixels)"},
      {"bmp", bmpHeader(100000, 100000), "image: too large (100000x100000 pixels)"},
      {"bmp top-down", bmpHeader(100000, -100000), "image: too large (100000x100000 pixels)"},
      {"bmp INT32_MIN height", bmpHeader(10, INT32_MIN), "image: too large (10x2147483648 pixels)"},
      {"gif", gifHeader(65535, 65535, 1, 1), "image: too large (65535x65535 pixels)"},
      {"gif frame beyond the screen", gifHeader(1, 1, 65535, 65535),
       "image: too large (65535x65535 pixels)"},
      {"jpeg", jpegHeader(65000, 65000), "image: too large (65000x65000 pixels)"},
      {"tiff", tiffHeader(100000, 100000), "image: too large (100000x100000 pixels)"},
      {"qoi", qoiHeader(100000, 100000), "image: too large (100000x100000 pixels)"},
      {"bmp zero width", bmpHeader(0, 10), "bmp: invalid format: zero-size picture"},
      {"qoi zero height", qoiHeader(10, 0), "qoi: invalid format: zero-size picture"},
      {"gif zero screen and frame", gifHeader(0, 0, 0, 0),
       "gif: invalid format: zero-size picture"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeError(c.data), c.message) << c.what;
  }
}

class DecodeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::path(::testing::TempDir()) / ("tovi_decode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string fileError(const std::string& path) {
    try {
      decodeFile(path);
    } catch (const DecodeError& e) {
      return e.what();
    }
    return "(decoded)";
  }

  std::filesystem::path dir_;
};

TEST_F(DecodeFile, ReportsOpenAndReadErrorsWithThePath) {
  const std::string missing = (dir_ / "missing.png").string();
  EXPECT_EQ(fileError(missing), "open " + missing + ": no such file or directory");
  EXPECT_EQ(fileError(dir_.string()), "read " + dir_.string() + ": is a directory");
  const std::string empty = (dir_ / "empty.png").string();
  std::ofstream(empty).close();
  EXPECT_EQ(fileError(empty), "image: unknown format");
}

TEST_F(DecodeFile, GivesTheSamePictureAsTheBytes) {
  const Image fromFile = decodeFile(fixturePath("jpeg_orientation_6.jpg"));
  EXPECT_TRUE(samePixels(fromFile, decodeFixture("jpeg_orientation_6.jpg")));
}

// A pipe has no size to read ahead of time: the buffer must grow past its
// first guess and keep every byte.
TEST_F(DecodeFile, ReadsFromAPipeOfUnknownLength) {
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A noisy picture compresses badly: some 300 KB of PNG, which crosses the
  // buffer's first sizes several times. What follows it is not read.
  const Image picture = rawNoisePicture(256, 300, 7);
  const PngBytes png = encodePng(picture);
  ASSERT_GT(png.size(), 256u * 1024);
  Bytes data(png.data(), png.data() + png.size());
  data.resize(data.size() + 300 * 1024, 0xAB);
  std::thread writer([&] {
    // The reader closes the pipe at the picture's end: a failed write, not
    // a signal that ends the test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  const Image image = decodeFile(fifo);
  writer.join();
  ASSERT_EQ(image.byteSize(), picture.byteSize());
  EXPECT_EQ(std::memcmp(image.data(), picture.data(), image.byteSize()), 0);
}

}  // namespace
}  // namespace tovi::testing
