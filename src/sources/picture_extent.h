// Where one encoded picture's data ends, told from its structure while the
// bytes are still arriving: after IEND in a PNG, after EOI in a JPEG, after
// the first frame of a GIF (the only one shown), at the end of a WebP's RIFF
// chunk, after the pixels of a BMP. A reader stops there, so a picture
// followed by anything (a padded file, a pipe that never ends) costs what
// the picture needs and no more.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "sources/decoders.h"

namespace tovi {

class PictureExtent {
 public:
  // No end can be told from the structure: only the end of the data (or a
  // reader's own limit) ends the picture.
  static constexpr std::uint64_t kUnbounded = UINT64_MAX;

  struct Reach {
    // known: the picture ends after `bytes` bytes, which may not all have
    // arrived yet. Not known: nothing more can be told before `bytes` bytes
    // (more than given) have arrived.
    std::uint64_t bytes = kUnbounded;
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

  // The format's short name, as the decoders' messages begin ("png").
  virtual std::string_view format() const = 0;

  // True when the scan decodes the picture to find its end: worth its cost
  // only where the end of the data may never come.
  virtual bool decodes() const { return false; }
};

// The scan of a bare JPEG XL codestream, which decodes its first frame
// (beside the decoder, which it shares libjxl with).
std::unique_ptr<PictureExtent> jxlCodestreamExtent();

// Bytes that are enough to tell whether data starts with the signature of a
// format we decode.
constexpr std::size_t kSignatureBytes = 12;

// The scanner for the format whose signature starts `head` (at least
// kSignatureBytes bytes, or all there is); null when no decoder owns it.
std::unique_ptr<PictureExtent> pictureExtent(Bytes head);

}  // namespace tovi
