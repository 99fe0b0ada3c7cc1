// What one picture format is to the rest of the program: a record of its
// name, its signature test, the scanner that finds where its data ends and
// its decoder, each format's in its own file (png.cc, jpeg.cc...), all of
// them listed once in format_list.h. The types every decoder and every
// caller of one shares live here, below the readers and the decoders alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"
#include "image/decode_observer.h"
#include "image/image.h"

namespace tovi {

using Bytes = std::span<const std::uint8_t>;

// The message is the whole error text, e.g. "image: unknown format" or
// "open missing.png: no such file or directory".
class DecodeError : public Error {
 public:
  explicit DecodeError(const std::string& message) : Error(message) {}
};

// A picture whose format needs a library that is not installed: "AVIF needs
// libavif (Debian package libavif15)".
class MissingLibraryError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// For a caller that will shrink the picture: given the picture's full
// upright size, the size it will be resized to (0 x 0: no reduction).
using TargetSize = std::function<std::pair<int, int>(int width, int height)>;

// What a caller asks of a decoder beside the bytes.
struct DecodeRequest {
  // Called (when given) with the picture's full upright size as soon as
  // its header is read, before any pixels are allocated: a caller that
  // cannot show a picture of that size refuses it there by throwing,
  // instead of after decoding it. JPEG, a still WebP and SVG also decode
  // at or near the size it gives (see decodeBytesForSize).
  const TargetSize* target = nullptr;
  // Told of a JPEG's rows as they are decoded, when they come out upright
  // (see DecodeObserver); the other decoders leave it alone.
  DecodeObserver* observer = nullptr;
  // For a drawing (SVG), when the target asks for no reduction (0 x 0,
  // the whole picture is needed): the size it is shown at, which it is
  // drawn at instead of the size it declares.
  const TargetSize* shown = nullptr;
};

// A decoded picture that may be smaller (or, for a drawing, larger) than
// its own size.
struct ReducedPicture {
  Image image;     // upright
  int width = 0;   // the picture's full upright size, for sizing and display
  int height = 0;
};

// Where one encoded picture's data ends, told from its structure while the
// bytes are still arriving (after IEND in a PNG, after EOI in a JPEG...). A
// reader stops there, so a picture followed by anything (a padded file, a
// pipe that never ends) costs what the picture needs and no more.
class PictureExtent {
 public:
  // No end can be told from the structure: only the end of the data (or a
  // reader's own limit) ends the picture.
  static constexpr std::uint64_t unboundedBytes = UINT64_MAX;

  struct Reach {
    // known: the picture ends after `bytes` bytes, which may not all have
    // arrived yet. Not known: nothing more can be told before `bytes` bytes
    // (more than given) have arrived.
    std::uint64_t bytes = unboundedBytes;
    bool known = true;
    // Set when the data holds what cannot be there (a chunk type of no
    // letters, a segment shorter than its own length field): what follows
    // is not the picture. The reason, for "<format>: invalid format: ...".
    const char* broken = nullptr;
  };

  virtual ~PictureExtent() = default;

  // `data` is everything read so far, a longer prefix of the same bytes on
  // each call; the scan goes on from where the last call stopped. Structure
  // the scan does not understand gives an unbounded reach and leaves the
  // verdict to the decoder, which sees every byte there is.
  virtual Reach advance(Bytes data) = 0;

  // True when the scan decodes the picture to find its end: worth its cost
  // only where the end of the data may never come.
  virtual bool decodes() const { return false; }

 protected:
  static constexpr Reach unbounded() { return {unboundedBytes, true}; }
  static constexpr Reach endsAt(std::uint64_t end) { return {end, true}; }
  static constexpr Reach needs(std::uint64_t bytes) { return {bytes, false}; }
  static constexpr Reach broken(const char* reason) { return {unboundedBytes, true, reason}; }
};

struct Format {
  // The short name the format's messages begin with: "png".
  std::string_view name;
  // True when data starts with the format's signature. A decoder is only
  // called on data its sniff accepted.
  bool (*sniff)(Bytes data);
  // The scanner of a picture whose first bytes (see signatureBytes) this
  // format's sniff, or mayStart, accepted.
  std::unique_ptr<PictureExtent> (*findEnd)(Bytes head);
  // Throws DecodeError naming the format on anything it cannot read;
  // returns 8-bit non-premultiplied RGBA with every byte written.
  ReducedPicture (*decode)(Bytes data, const DecodeRequest& request);
  // The file-name extensions a listed folder shows its files by, in lower
  // case, separated by spaces (".jpg .jpeg"); empty for a format that is
  // read when given but not listed.
  std::string_view extensions;
  // For a format whose signature may lie past the first bytes (an SVG's
  // root element comes after any comments): whether those may start a
  // picture of it. Null: sniff tells from them.
  bool (*mayStart)(Bytes head) = nullptr;
};

}  // namespace tovi
