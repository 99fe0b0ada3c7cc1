// PNG encoding of a picture into memory, for the graphics protocols that
// carry PNG files (Kitty's f=100, iTerm2's inline file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoding/png_filter.h"
#include "errors/error.h"
#include "image/image.h"

namespace tovi {

// Trade-off between deflate effort and size. The payload crosses a local
// pty, where a few percent more bytes cost far less than a slower encode.
// Measured on 560x420 frames of photos: libdeflate level 1 with adaptive
// row filters takes 4-8 ms for 260-490 KB; zlib level 1 with the Sub filter
// took 11-17 ms for 330-630 KB (RGBA), libdeflate level 6 takes 2-3 times
// as long for files 3-5% smaller.
struct PngSettings {
  int compressionLevel = 1;  // libdeflate 0..12
  PngFilter filter = PngFilter::adaptive;
};

// The encoded file.
class PngBytes {
 public:
  PngBytes() = default;
  explicit PngBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The encoder's refusal; what() is the reason ("invalid image width").
class PngEncodeError : public Error {
 public:
  explicit PngEncodeError(const std::string& reason) : Error(reason) {}
};

// Whether every pixel of the picture has alpha 255 (what decides the
// colour type below).
bool everyPixelOpaque(const Image& picture);

// An 8-bit PNG of the picture: truecolour (colour type 2) when every pixel
// is opaque, which saves a quarter of the bytes to filter and compress, and
// truecolour with alpha (colour type 6) otherwise; either decodes to the same
// RGBA. Throws PngEncodeError when the picture has zero width or height.
PngBytes encodePng(const Image& picture, const PngSettings& settings = {});

// The rows encodePng deflates, filtered one at a time as they are made (a
// picture resized while its JPEG is still being decoded), so that only
// deflate is left once the last row is in. The same file as encodePng of
// the whole picture with the same filter, when the caller's word on its
// opacity is right.
class PngFilteredRows {
 public:
  // Throws PngEncodeError for a zero width or height.
  PngFilteredRows(int width, int height, bool opaque, PngFilter filter = PngFilter::adaptive);
  // One RGBA row of `width` pixels, top to bottom.
  void addRow(const std::uint8_t* rgba);
  bool opaque() const { return opaque_; }
  bool complete() const { return rows_ == height_; }
  // The bytes held, for a caller that keeps to a budget.
  std::size_t byteSize() const { return size_; }

 private:
  friend PngBytes encodePng(const PngFilteredRows& rows, const PngSettings& settings);
  int width_;
  int height_;
  bool opaque_;
  PngRowFilter filter_;
  std::size_t stride_;
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  int rows_ = 0;
};

// The file of rows filtered ahead; throws PngEncodeError when a row is
// missing. The settings' filter is the one the rows were filtered with.
PngBytes encodePng(const PngFilteredRows& rows, const PngSettings& settings = {});

// A PNG written row by row, handed to `sink` in pieces as deflate produces
// them (zlib's streaming deflate; IDAT chunks of up to 16 KiB), for a
// consumer that sends the start of the file while later rows are still
// being made. The caller says whether the picture is opaque, since the
// header comes before the rows. Made for photos: rows are filtered as in
// encodePng, and deflate looks only for runs (zlib's Z_RLE at level 1),
// which on filtered photos gives files 5-15% smaller than encodePng's in
// about the time zlib's ordinary level 1 needs to give larger ones
// (measured on 560 x 420 frames: 8-9 ms against 10-15 ms).
class PngStreamWriter {
 public:
  using Sink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;
  static constexpr std::size_t streamIdatBytes = 16384;

  // Sends the signature and header. Throws PngEncodeError for a zero width
  // or height.
  PngStreamWriter(int width, int height, bool opaque, Sink sink,
                  PngFilter filter = PngFilter::adaptive);
  ~PngStreamWriter();
  PngStreamWriter(const PngStreamWriter&) = delete;
  PngStreamWriter& operator=(const PngStreamWriter&) = delete;

  // One RGBA row of `width` pixels, top to bottom. An opaque writer ignores
  // the alpha bytes.
  void addRow(const std::uint8_t* rgba);
  // Sends the rest of the data and the end chunk, once every row is in.
  void finish();

 private:
  struct Deflater;
  void deflate(const std::uint8_t* data, std::size_t size, bool last);

  int height_;
  Sink sink_;
  PngRowFilter filter_;
  std::unique_ptr<Deflater> deflater_;
  // Filtered rows (filter byte and residuals) not yet deflated: one row,
  // or as many narrow ones as fit in gatherBytes.
  static constexpr std::size_t gatherBytes = 65536;
  std::vector<std::uint8_t> filtered_;
  std::size_t gathered_ = 0;
  std::vector<std::uint8_t> out_;       // deflate output not yet sent
  int rowsDone_ = 0;
};

}  // namespace tovi
