// The PNG decoder against libspng, pixel for pixel: files of every colour
// type, bit depth and filter, interlaced or not, with and without
// transparency, written here with a row writer of the test's own; the
// committed fixtures and, where installed, real wallpapers. Then what the
// decoder does with damaged and unusual streams.

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sources/formats/format_list.h"
#include "support/read_file.h"

namespace tovi::testing {
namespace {

using Buffer = std::vector<std::uint8_t>;

// libspng's RGBA8 with the tRNS chunk applied, or nothing when it refuses.
std::optional<Buffer> referenceDecode(const Buffer& png) {
  // Tying the context to spng_ctx_free releases it on each return below, the early refusals
  // included.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  // The width is widened to size_t before multiplying, so the byte count is not computed in 32
  // bits. Four bytes per pixel matches SPNG_FMT_RGBA8.
  Buffer out(std::size_t{ihdr.width} * ihdr.height * 4);
  if (spng_decode_image(ctx.get(), out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return out;
}

// Decodes with no target size, so the result can be compared byte for byte with referenceDecode. A
// DecodeError passes through to the caller; outcome turns it into text.
Buffer ours(const Buffer& png) {
  const Image image = pngFormat.decode(png, {}).image;
  return Buffer(image.data(), image.data() + image.byteSize());
}

// Most significant byte first, as PNG stores its integers: 13 becomes 00 00 00 0D.
void put32(Buffer& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length field counts the body alone, while the CRC covers type and body. That is why start is
// taken after the length is written.
void putChunk(Buffer& out, const char* type, const Buffer& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

struct Spec {
  int colourType;
  int depth;
  int width;
  int height;
  bool interlaced = false;
  bool transparency = false;  // tRNS: palette alpha or a colour key
  std::size_t idatPiece = 0;  // split the data into IDATs this long (0: one)
};

// Types 0 and 3 fall to the default: a grey sample or a palette index is one value per pixel.
int channelsOf(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Ties go to a, then b, so the order of the comparisons matters. With a = 10, b = 20, c = 15: p =
// 15, the distances are 5, 5 and 0, and c is chosen. The sums are done in int because p can leave
// the range of a byte.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one raw row with the given type, as an encoder would.
Buffer filterRow(int type, const Buffer& raw, const Buffer& prev, int bpp) {
  // The filter type goes in front of the row, so the result is one byte longer than raw.
  Buffer out{static_cast<std::uint8_t>(type)};
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // a is the same byte of the pixel to the left, b the one above, c the one above a. Left of the
    // first pixel they count as 0. prev must be as long as raw.
    const int a = i >= static_cast<std::size_t>(bpp) ? raw[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0;
    const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
    // The difference wraps modulo 256, and decoding adds it back the same way: raw 5 with
    // prediction 250 is stored as 11, and 11 + 250 = 261 wraps to 5.
    out.push_back(static_cast<std::uint8_t>(raw[i] - predicted));
  }
  return out;
}

// A PNG of random samples (runs of repeats, so that colour keys match),
// every filter type used in turn.
Buffer makePng(const Spec& s, std::uint32_t seed) {
  // One generator feeds samples, palette and alpha in a fixed order, so the same Spec and seed
  // give the same file again.
  std::mt19937 rng(seed);
  const int bitsPerPixel = channelsOf(s.colourType) * s.depth;
  // The filters' distance to the left neighbour in whole bytes, at least 1: 16-bit RGB gives 6,
  // and 1-bit grey gives 1 although eight pixels share that byte.
  const int bpp = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
  // Rows are padded to a whole byte: 13 pixels of 1 bit take 2 bytes.
  auto rowBytes = [&](int w) { return (static_cast<std::size_t>(w) * bitsPerPixel + 7) / 8; };

  Buffer rawImage;  // every pass's rows, unfiltered
  std::vector<std::pair<int, int>> passes;  // width, height of each pass
  if (!s.interlaced) {
    passes.emplace_back(s.width, s.height);
  } else {
    // Adam7: x0 and y0 are where each pass starts, dx and dy its steps between pixels.
    const int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    const int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      // The number of steps that fit, rounded up. For a width of 3, the pass starting at 2 with
      // step 4 has (3 - 2 + 3) / 4 = 1 column, and the pass starting at 4 has none.
      passes.emplace_back(s.width > x0[p] ? (s.width - x0[p] + dx[p] - 1) / dx[p] : 0,
                          s.height > y0[p] ? (s.height - y0[p] + dy[p] - 1) / dy[p] : 0);
    }
  }
  Buffer filtered;
  Buffer keySource;
  int filterType = 0;
  for (auto [w, h] : passes) {
    // An empty pass adds nothing to the stream, not even filter bytes.
    if (w == 0 || h == 0) continue;
    // Each pass is filtered as a picture of its own, so its first row sees zeros above it.
    Buffer prev(rowBytes(w), 0);
    for (int y = 0; y < h; ++y) {
      Buffer raw(rowBytes(w));
      std::uint8_t last = 0;
      for (auto& byte : raw) {
        last = rng() % 4 == 0 ? last : static_cast<std::uint8_t>(rng());
        byte = last;
      }
      // The first row of the first pass begins with the picture's top left pixel, interlaced or
      // not. The colour key is read from there.
      if (keySource.empty()) keySource = raw;
      const Buffer row = filterRow(filterType, raw, prev, bpp);
      // The cycle runs on from pass to pass, so that short passes do not all begin with filter 0.
      filterType = (filterType + 1) % 5;
      filtered.insert(filtered.end(), row.begin(), row.end());
      // Filters predict from unfiltered bytes, so the raw row is kept, not the filtered one.
      prev = raw;
    }
  }

  Buffer png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Buffer ihdr;
  put32(ihdr, static_cast<std::uint32_t>(s.width));
  put32(ihdr, static_cast<std::uint32_t>(s.height));
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(s.depth), static_cast<std::uint8_t>(s.colourType), 0, 0,
                           static_cast<std::uint8_t>(s.interlaced ? 1 : 0)});
  putChunk(png, "IHDR", ihdr);
  if (s.colourType == 3) {
    // Depth 2 gets 3 entries and depth 8 gets 255, so random samples can name an index past the
    // palette, where both decoders must still agree. Depth 1 keeps both of its entries.
    const int entries = std::min(256, (1 << s.depth) - (s.depth > 1 ? 1 : 0));  // one index left without entry
    Buffer plte;
    for (int i = 0; i < entries * 3; ++i) plte.push_back(static_cast<std::uint8_t>(rng()));
    putChunk(png, "PLTE", plte);
    if (s.transparency) {
      Buffer trns;
      // Shorter than the palette on larger ones (8 alphas for 15 entries), which leaves the
      // remaining entries opaque.
      for (int i = 0; i < entries / 2 + 1; ++i) trns.push_back(static_cast<std::uint8_t>(rng()));
      putChunk(png, "tRNS", trns);
    }
  } else if (s.transparency && (s.colourType == 0 || s.colourType == 2)) {
    // The key is the first pixel's value, so some pixels match it.
    Buffer trns;
    // The key takes two bytes per channel at any depth, high byte first.
    for (int c = 0; c < channelsOf(s.colourType); ++c) {
      int v = 0;
      if (s.depth == 16) {
        v = keySource[2 * c] << 8 | keySource[2 * c + 1];
      } else if (s.depth == 8) {
        v = keySource[c];
      } else {
        // The first pixel sits in the byte's top bits: at depth 2, 10110100 shifted right by 6
        // gives 10.
        v = keySource[0] >> (8 - s.depth);
      }
      trns.push_back(static_cast<std::uint8_t>(v >> 8));
      trns.push_back(static_cast<std::uint8_t>(v));
    }
    putChunk(png, "tRNS", trns);
  }
  // zsize goes in as the buffer's capacity and comes back as the length written, hence the resize.
  uLongf zsize = compressBound(static_cast<uLong>(filtered.size()));
  Buffer z(zsize);
  compress2(z.data(), &zsize, filtered.data(), static_cast<uLong>(filtered.size()), 6);
  z.resize(zsize);
  // A piece of 0 would never advance the loop, so it is replaced by the whole stream.
  const std::size_t piece = s.idatPiece == 0 ? z.size() : s.idatPiece;
  for (std::size_t at = 0; at < z.size(); at += piece) {
    putChunk(png, "IDAT", Buffer(z.begin() + at, z.begin() + std::min(z.size(), at + piece)));
  }
  putChunk(png, "IEND", {});
  return png;
}

TEST(PngDecoder, MatchesLibspngOnEveryColourTypeDepthAndFilter) {
  const std::vector<std::pair<int, int>> types = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8},
                                                  {2, 16}, {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8},
                                                  {4, 16}, {6, 8}, {6, 16}};
  // 1x1 leaves six of the seven interlace passes empty; widths that are not multiples of 8 leave
  // the last byte partly filled at low depths.
  const std::vector<std::pair<int, int>> sizes = {{1, 1}, {3, 5}, {13, 7}, {33, 17}, {130, 9}};
  std::uint32_t seed = 1;
  int compared = 0;
  for (auto [colourType, depth] : types) {
    for (auto [w, h] : sizes) {
      for (bool interlaced : {false, true}) {
        // Types 4 and 6 carry their own alpha and makePng adds no tRNS for them, so there the two
        // values differ only in their random samples.
        for (bool transparency : {false, true}) {
          for (std::size_t piece : {std::size_t{0}, std::size_t{7}}) {
            const Spec spec{colourType, depth, w, h, interlaced, transparency, piece};
            const Buffer png = makePng(spec, seed++);
            const std::optional<Buffer> expected = referenceDecode(png);
            const std::string what = "type " + std::to_string(colourType) + " depth " +
                                     std::to_string(depth) + " " + std::to_string(w) + "x" +
                                     std::to_string(h) + (interlaced ? " interlaced" : "") +
                                     (transparency ? " tRNS" : "") + (piece ? " split" : "");
            ASSERT_TRUE(expected) << what;
            ASSERT_EQ(ours(png), *expected) << what;
            ++compared;
          }
        }
      }
    }
  }
  // 15 types, 5 sizes, and 2 x 2 x 2 choices of interlacing, transparency and splitting: 600
  // files.
  EXPECT_EQ(compared, 15 * 5 * 8);
}

TEST(PngDecoder, MatchesLibspngOnFixturesAndWallpapers) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TOVI_TEST_DATA "/sources")) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  // Real photos and artwork where the machine has them (scripts/setup --bench).
  const std::filesystem::path wallpapers = "/usr/share/backgrounds/mate/desktop";
  if (std::filesystem::is_directory(wallpapers)) {
    for (const auto& entry : std::filesystem::directory_iterator(wallpapers)) {
      if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
  }
  ASSERT_GE(files.size(), 5u);
  for (const auto& path : files) {
    const Buffer png = readFileBytes(path);
    const std::optional<Buffer> expected = referenceDecode(png);
    ASSERT_TRUE(expected) << path;
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole pixel buffers.
    EXPECT_TRUE(ours(png) == *expected) << path;
  }
}

// Our decoder runs first: if it throws, its message is the outcome and libspng is not asked. Cases
// expecting "as libspng" therefore need both to accept the file and agree on each pixel.
std::string outcome(const Buffer& png) {
  try {
    const Buffer pixels = ours(png);
    const std::optional<Buffer> expected = referenceDecode(png);
    if (!expected) return "decoded where libspng refuses";
    return *expected == pixels ? "as libspng" : "differs from libspng";
  } catch (const DecodeError& e) {
    return e.what();
  }
}

// Offset of the first chunk of this type (its length field).
std::size_t chunkAt(const Buffer& png, const char* type) {
  for (std::size_t at = 8; at + 8 <= png.size();) {
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at) + 4)) return at;
    // Length, type and CRC add 12 bytes to the body: IHDR at 8 with 13 bytes of body puts the next
    // chunk at 33.
    at += 12 + (std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
  }
  // No chunk can start at 0, where the signature is, so 0 means not found.
  return 0;
}

// rows compressed into a zlib stream at the given level (0: stored blocks).
Buffer zlibOf(const Buffer& rows, int level) {
  uLongf n = compressBound(static_cast<uLong>(rows.size()));
  Buffer z(n);
  compress2(z.data(), &n, rows.data(), static_cast<uLong>(rows.size()), level);
  z.resize(n);
  return z;
}

// The file up to its IDAT at offset idat, then this image data and IEND.
Buffer withImageData(const Buffer& png, std::size_t idat, const Buffer& data) {
  Buffer out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat));
  putChunk(out, "IDAT", data);
  putChunk(out, "IEND", {});
  return out;
}

TEST(PngDecoder, DamagedAndUnusualStreams) {
  const Buffer good = makePng({2, 8, 40, 30, false, true, 0}, 99);
  const Buffer split = makePng({6, 8, 40, 30, false, false, 64}, 98);
  const std::size_t idat = chunkAt(good, "IDAT");
  // The two low bytes of the length are enough, as the rows are only 30 * 121 = 3630 bytes before
  // compression.
  const std::size_t idatLength = good[idat + 2] << 8 | good[idat + 3];
  const std::size_t trns = chunkAt(good, "tRNS");
  ASSERT_GT(idat, 0u);
  ASSERT_GT(trns, 0u);

  struct Case {
    const char* name;
    Buffer png;
    std::string expected;
  };
  std::vector<Case> cases;
  auto edit = [](Buffer png, auto change) {
    change(png);
    return png;
  };
  cases.push_back({"cut inside the image data", Buffer(good.begin(), good.begin() + idat + 8 + idatLength / 2),
                   "png: unexpected EOF"});
  // The 12 covers length, type and CRC, so the IDAT is complete and only IEND is gone.
  cases.push_back({"cut after the image data", Buffer(good.begin(), good.begin() + idat + 12 + idatLength),
                   "as libspng"});
  cases.push_back({"cut inside a later IDAT", Buffer(split.begin(), split.end() - 12 - 20), "png: unexpected EOF"});
  // 20 bytes hold the signature, IHDR's length and type, and just 4 of its 13 bytes.
  cases.push_back({"cut in the header", Buffer(good.begin(), good.begin() + 20), "png: unexpected EOF"});
  cases.push_back({"damaged image data (CRC)", edit(good, [&](Buffer& p) { p[idat + 20] ^= 1; }),
                   "png: invalid format: chunk CRC mismatch"});
  cases.push_back({"damaged tRNS (CRC): dropped", edit(good, [&](Buffer& p) { p[trns + 8] ^= 1; }),
                   "as libspng"});
  // 30 rows of 121 bytes: the filter type and 40 RGB pixels. Filter types end at 4, so the 9 in
  // the first row is the only fault.
  Buffer unknownFilter(30 * 121, 0);
  unknownFilter[0] = 9;
  cases.push_back({"unknown filter type", withImageData(good, idat, zlibOf(unknownFilter, 0)),
                   "png: invalid format: bad filter type"});
  cases.push_back({"bad colour type", edit(good, [&](Buffer& p) {
                     // Byte 25 is IHDR's colour type. The CRC at 29 is computed again over type
                     // and body (4 + 13 bytes), or the mismatch could be reported instead.
                     p[25] = 5;
                     const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, p.data() + 12, 17));
                     for (int i = 0; i < 4; ++i) p[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
                   }),
                   "png: invalid format: bad colour type"});
  cases.push_back({"no IHDR first", edit(good, [&](Buffer& p) { p[12] = 'X'; }), "png: invalid format: missing IHDR"});
  Buffer badChecksum(good.begin() + static_cast<std::ptrdiff_t>(idat) + 8,
                     good.begin() + static_cast<std::ptrdiff_t>(idat + 8 + idatLength));
  // The last byte belongs to the zlib stream's own checksum. withImageData writes a fresh chunk
  // CRC, so only zlib can object.
  badChecksum.back() ^= 0xff;
  cases.push_back({"bad checksum at the stream's end", withImageData(good, idat, badChecksum),
                   "png: invalid format: zlib: incorrect data check"});
  cases.push_back({"more data than the rows need",
                   withImageData(good, idat, zlibOf(Buffer(31 * 121, 0), 6)), "as libspng"});
  Buffer noChecksum = zlibOf(Buffer(30 * 121, 0), 0);
  // Drops exactly the 4-byte checksum that ends a zlib stream; all the rows are still there.
  noChecksum.resize(noChecksum.size() - 4);
  cases.push_back({"stream cut after the rows", withImageData(good, idat, noChecksum), "as libspng"});
  for (const Case& c : cases) EXPECT_EQ(outcome(c.png), c.expected) << c.name;
}

}  // namespace
}  // namespace tovi::testing
