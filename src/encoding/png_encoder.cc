#include "encoding/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tovi {

namespace {

constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Large IDAT data is split like other encoders do; any size up to 2^31 - 1
// is valid, but some readers buffer a whole chunk.
constexpr std::size_t idatChunkBytes = std::size_t{1} << 20;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void putBigEndian32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Appends one chunk: length, type, data, and the CRC of type and data.
void appendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
                 std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + 12 + size);
  std::uint8_t* p = out.data() + start;
  putBigEndian32(p, static_cast<std::uint32_t>(size));
  std::memcpy(p + 4, type, 4);
  if (size > 0) std::memcpy(p + 8, data, size);
  putBigEndian32(p + 8 + size, libdeflate_crc32(0, p + 4, 4 + size));
}

bool everyPixelOpaque(const Image& picture) {
  const std::uint8_t* p = picture.data();
  const std::size_t pixels = picture.byteSize() / 4;
  // An AND over all alphas: no early exit, so the loop vectorises; a photo
  // is opaque and has to be read to the end anyway.
  std::uint8_t all = 0xff;
  for (std::size_t i = 0; i < pixels; ++i) all &= p[i * 4 + 3];
  return all == 0xff;
}

void dropAlpha(const std::uint8_t* rgba, std::size_t width, std::uint8_t* rgb) {
  for (std::size_t x = 0; x < width; ++x) {
    rgb[x * 3] = rgba[x * 4];
    rgb[x * 3 + 1] = rgba[x * 4 + 1];
    rgb[x * 3 + 2] = rgba[x * 4 + 2];
  }
}

// The filtered rows, each led by its filter-type byte: what the zlib
// stream of the IDAT chunks holds.
std::vector<std::uint8_t> filteredRows(const Image& picture, bool opaque, PngFilter filter) {
  const std::size_t width = static_cast<std::size_t>(picture.width());
  const int bytesPerPixel = opaque ? 3 : 4;
  const std::size_t rowBytes = width * static_cast<std::size_t>(bytesPerPixel);
  std::vector<std::uint8_t> filtered((rowBytes + 1) * static_cast<std::size_t>(picture.height()));
  PngRowFilter rows(filter, rowBytes, bytesPerPixel);
  // Opaque rows are packed to RGB first; the previous packed row is the
  // "above" row of the next.
  std::vector<std::uint8_t> packed(opaque ? 2 * rowBytes : 0);
  const std::uint8_t* above = nullptr;
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* row = picture.row(y);
    if (opaque) {
      std::uint8_t* slot = packed.data() + (y % 2) * rowBytes;
      dropAlpha(row, width, slot);
      row = slot;
    }
    rows.filterRow(row, above, filtered.data() + static_cast<std::size_t>(y) * (rowBytes + 1));
    above = row;
  }
  return filtered;
}

}  // namespace

PngBytes encodePng(const Image& picture, const PngSettings& settings) {
  if (picture.width() <= 0) throw PngEncodeError("invalid image width");
  if (picture.height() <= 0) throw PngEncodeError("invalid image height");

  const bool opaque = everyPixelOpaque(picture);
  const std::vector<std::uint8_t> filtered = filteredRows(picture, opaque, settings.filter);

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(std::clamp(settings.compressionLevel, 0, 12)));
  if (!compressor) throw PngEncodeError("out of memory");
  std::vector<std::uint8_t> zlib(
      libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
  const std::size_t zlibSize = libdeflate_zlib_compress(compressor.get(), filtered.data(),
                                                        filtered.size(), zlib.data(), zlib.size());
  // The bound is an upper limit for any input, so this cannot fail; a zero
  // would mean a broken library, not a bad picture.
  if (zlibSize == 0) throw PngEncodeError("deflate failed");

  std::vector<std::uint8_t> out;
  const std::size_t chunks = (zlibSize + idatChunkBytes - 1) / idatChunkBytes;
  out.reserve(sizeof signature + 25 + zlibSize + 12 * chunks + 12);
  out.insert(out.end(), std::begin(signature), std::end(signature));

  std::uint8_t ihdr[13];
  putBigEndian32(ihdr, static_cast<std::uint32_t>(picture.width()));
  putBigEndian32(ihdr + 4, static_cast<std::uint32_t>(picture.height()));
  ihdr[8] = 8;                  // bit depth
  ihdr[9] = opaque ? 2 : 6;     // colour type: truecolour, or with alpha
  ihdr[10] = 0;                 // deflate
  ihdr[11] = 0;                 // adaptive filtering, five filter types
  ihdr[12] = 0;                 // no interlace
  appendChunk(out, "IHDR", ihdr, sizeof ihdr);
  for (std::size_t offset = 0; offset < zlibSize; offset += idatChunkBytes) {
    appendChunk(out, "IDAT", zlib.data() + offset, std::min(idatChunkBytes, zlibSize - offset));
  }
  appendChunk(out, "IEND", nullptr, 0);
  return PngBytes(std::move(out));
}

}  // namespace tovi
