#include "encoding/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "image/work_pool.h"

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

// The filtered rows, each led by its filter-type byte: what the zlib
// stream of the IDAT chunks holds. A large picture is filtered in pieces
// of rows on the cores, each starting from the row above it.
// Every byte is written by a row's filter, so the buffer is not cleared
// first: clearing it was a pass over a megabyte on this thread before the
// pieces start.
struct FilteredRows {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

FilteredRows filteredRows(const Image& picture, bool opaque, PngFilter filter) {
  const std::size_t stride = static_cast<std::size_t>(picture.width()) * (opaque ? 3 : 4) + 1;
  FilteredRows filtered{nullptr, stride * static_cast<std::size_t>(picture.height())};
  filtered.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(filtered.size);
  // The adaptive filter tries five filters: about 6 ns a pixel.
  constexpr std::size_t threadPixels = std::size_t{1} << 16;
  constexpr double pixelsPerPiece = 1 << 15;
  const double pixels = static_cast<double>(picture.width()) * picture.height();
  // A piece's filter holds two packed rows and five candidates.
  const int pieces = pixels < threadPixels
                         ? 1
                         : piecesWithinMemory(piecesFor(picture.height(), pixels, pixelsPerPiece),
                                              7.0 * static_cast<double>(stride));
  inPieces(picture.height(), pieces, [&](int, int y0, int y1) {
    PngRowFilter rows(filter, picture.width(), opaque);
    if (y0 > 0) rows.startBelow(picture.row(y0 - 1));
    for (int y = y0; y < y1; ++y) {
      rows.filterNext(picture.row(y), filtered.bytes.get() + static_cast<std::size_t>(y) * stride);
    }
  });
  return filtered;
}

void appendHeader(std::vector<std::uint8_t>& out, int width, int height, bool opaque) {
  out.insert(out.end(), std::begin(signature), std::end(signature));
  std::uint8_t ihdr[13];
  putBigEndian32(ihdr, static_cast<std::uint32_t>(width));
  putBigEndian32(ihdr + 4, static_cast<std::uint32_t>(height));
  ihdr[8] = 8;               // bit depth
  ihdr[9] = opaque ? 2 : 6;  // colour type: truecolour, or with alpha
  ihdr[10] = 0;              // deflate
  ihdr[11] = 0;              // adaptive filtering, five filter types
  ihdr[12] = 0;              // no interlace
  appendChunk(out, "IHDR", ihdr, sizeof ihdr);
}

void checkSize(int width, int height) {
  if (width <= 0) throw PngEncodeError("invalid image width");
  if (height <= 0) throw PngEncodeError("invalid image height");
}

}  // namespace

bool everyPixelOpaque(const Image& picture) {
  const std::uint8_t* p = picture.data();
  const std::size_t pixels = picture.byteSize() / 4;
  // An AND over all alphas: no early exit, so the loop vectorises; a photo
  // is opaque and has to be read to the end anyway.
  std::uint8_t all = 0xff;
  for (std::size_t i = 0; i < pixels; ++i) all &= p[i * 4 + 3];
  return all == 0xff;
}

namespace {

// The file of the filtered rows: header, the zlib stream in IDAT chunks,
// the end.
PngBytes deflateFiltered(int width, int height, bool opaque, const std::uint8_t* filtered,
                         std::size_t filteredSize, const PngSettings& settings) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(std::clamp(settings.compressionLevel, 0, 12)));
  if (!compressor) throw PngEncodeError("out of memory");
  // Deflate writes into the file itself, after the header and the first
  // IDAT's length and type, instead of into a buffer of its own that would
  // then be copied: a megabyte less to touch on a 720-pixel photo.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredSize);
  const std::size_t mostChunks = bound / idatChunkBytes + 1;
  std::vector<std::uint8_t> out;
  out.reserve(sizeof signature + 25 + bound + 12 * mostChunks + 12);
  appendHeader(out, width, height, opaque);
  const std::size_t dataAt = out.size() + 8;
  out.resize(dataAt + bound);
  const std::size_t zlibSize = libdeflate_zlib_compress(compressor.get(), filtered, filteredSize,
                                                        out.data() + dataAt, bound);
  // The bound is an upper limit for any input, so this cannot fail; a zero
  // would mean a broken library, not a bad picture.
  if (zlibSize == 0) throw PngEncodeError("deflate failed");

  // Past the first chunk, each chunk's data moves up by the 12 bytes of
  // framing of the chunks before it, the last first, so that no data is
  // overwritten before it has moved.
  const std::size_t chunks = (zlibSize + idatChunkBytes - 1) / idatChunkBytes;
  out.resize(dataAt - 8 + zlibSize + 12 * chunks);
  for (std::size_t k = chunks; k-- > 1;) {
    const std::size_t offset = k * idatChunkBytes;
    std::memmove(out.data() + dataAt + offset + 12 * k, out.data() + dataAt + offset,
                 std::min(idatChunkBytes, zlibSize - offset));
  }
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t offset = k * idatChunkBytes;
    const std::size_t size = std::min(idatChunkBytes, zlibSize - offset);
    std::uint8_t* p = out.data() + dataAt - 8 + offset + 12 * k;
    putBigEndian32(p, static_cast<std::uint32_t>(size));
    std::memcpy(p + 4, "IDAT", 4);
    putBigEndian32(p + 8 + size, libdeflate_crc32(0, p + 4, 4 + size));
  }
  appendChunk(out, "IEND", nullptr, 0);
  return PngBytes(std::move(out));
}

}  // namespace

PngBytes encodePng(const Image& picture, const PngSettings& settings) {
  checkSize(picture.width(), picture.height());
  const bool opaque = everyPixelOpaque(picture);
  const FilteredRows filtered = filteredRows(picture, opaque, settings.filter);
  return deflateFiltered(picture.width(), picture.height(), opaque, filtered.bytes.get(),
                         filtered.size, settings);
}

PngFilteredRows::PngFilteredRows(int width, int height, bool opaque, PngFilter filter)
    : width_(width),
      height_(height),
      opaque_(opaque),
      filter_((checkSize(width, height), filter), width, opaque),
      stride_(static_cast<std::size_t>(width) * (opaque ? 3 : 4) + 1),
      size_(stride_ * static_cast<std::size_t>(height)),
      bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size_)) {}

void PngFilteredRows::addRow(const std::uint8_t* rgba) {
  if (rows_ == height_) throw PngEncodeError("too many rows");
  filter_.filterNext(rgba, bytes_.get() + static_cast<std::size_t>(rows_) * stride_);
  ++rows_;
}

PngBytes encodePng(const PngFilteredRows& rows, const PngSettings& settings) {
  if (!rows.complete()) throw PngEncodeError("missing rows");
  return deflateFiltered(rows.width_, rows.height_, rows.opaque_, rows.bytes_.get(), rows.size_,
                         settings);
}

struct PngStreamWriter::Deflater {
  z_stream zs{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }
};

PngStreamWriter::PngStreamWriter(int width, int height, bool opaque, Sink sink, PngFilter filter)
    : height_(height),
      sink_(std::move(sink)),
      filter_(filter, width, opaque),
      deflater_(std::make_unique<Deflater>()) {
  checkSize(width, height);
  z_stream& zs = deflater_->zs;
  if (deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
    throw PngEncodeError("out of memory");
  }
  deflater_->ready = true;
  filtered_.resize(std::max(filter_.rowBytes() + 1, gatherBytes));
  out_.resize(streamIdatBytes);
  zs.next_out = out_.data();
  zs.avail_out = static_cast<uInt>(out_.size());
  std::vector<std::uint8_t> header;
  appendHeader(header, width, height, opaque);
  sink_(header.data(), header.size());
}

PngStreamWriter::~PngStreamWriter() = default;

void PngStreamWriter::addRow(const std::uint8_t* rgba) {
  // Narrow rows are gathered before deflate sees them: one call per row of
  // a picture a few pixels wide cost more than the compression. deflate's
  // output does not depend on how its input is split.
  const std::size_t rowBytes = filter_.rowBytes() + 1;
  if (gathered_ + rowBytes > filtered_.size()) {
    deflate(filtered_.data(), gathered_, false);
    gathered_ = 0;
  }
  filter_.filterNext(rgba, filtered_.data() + gathered_);
  gathered_ += rowBytes;
  ++rowsDone_;
}

void PngStreamWriter::finish() {
  if (rowsDone_ != height_) throw PngEncodeError("missing rows");
  deflate(filtered_.data(), gathered_, true);
  gathered_ = 0;
  std::vector<std::uint8_t> end;
  appendChunk(end, "IEND", nullptr, 0);
  sink_(end.data(), end.size());
}

void PngStreamWriter::deflate(const std::uint8_t* data, std::size_t size, bool last) {
  z_stream& zs = deflater_->zs;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  for (;;) {
    const int status = ::deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) throw PngEncodeError("deflate failed");
    const bool full = zs.avail_out == 0;
    if (full || (last && status == Z_STREAM_END)) {
      const std::size_t bytes = out_.size() - zs.avail_out;
      if (bytes > 0) {
        std::vector<std::uint8_t> chunk;
        chunk.reserve(bytes + 12);
        appendChunk(chunk, "IDAT", out_.data(), bytes);
        sink_(chunk.data(), chunk.size());
      }
      zs.next_out = out_.data();
      zs.avail_out = static_cast<uInt>(out_.size());
    }
    if (last ? status == Z_STREAM_END : (zs.avail_in == 0 && !full)) return;
  }
}

}  // namespace tovi
