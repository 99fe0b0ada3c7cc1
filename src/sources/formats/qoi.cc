// QOI through its reference decoder (libqoi-dev's one header, compiled
// here): 8-bit RGB or RGBA, lossless, as chunks that each give one pixel or
// a run of the same one.

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "sources/formats/byte_reader.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

constexpr std::uint64_t headerBytes = 14;
// Seven zero bytes and a one.
constexpr std::uint64_t endMarkerBytes = 8;

bool sniffQoi(Bytes data) { return startsWith(data, "qoif"); }

// The header (signature, width, height, channels, colour space), chunks up
// to the last pixel, then the end marker. A chunk's first byte tells its
// length: a tag of 0xFE or 0xFF, or two bits of 10, are followed by 3, 4
// or 1 more bytes; a run (two bits of 11) stands for up to 62 pixels.
class QoiEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    if (pixels_ == 0) {
      if (d.size() < headerBytes) return needs(headerBytes);
      pixels_ = std::uint64_t{be32(&d[4])} * be32(&d[8]);
      // A picture of no pixels, or of more than any we decode, ends at its
      // header: the decoder refuses it from there, and an endless pipe of
      // one-byte chunks is not read to the memory budget first.
      if (pixels_ == 0 || !pictureSizeFits(be32(&d[4]), be32(&d[8]))) return endsAt(headerBytes);
    }
    while (seen_ < pixels_) {
      if (d.size() < pos_ + 1) return needs(pos_ + 1);
      const std::uint8_t tag = d[pos_];
      if (tag == 0xFE || tag == 0xFF) {
        pos_ += tag == 0xFE ? 4 : 5;
        seen_ += 1;
      } else if ((tag & 0xC0) == 0xC0) {
        pos_ += 1;
        seen_ += (tag & 0x3F) + 1;
      } else {
        pos_ += (tag & 0xC0) == 0x80 ? 2 : 1;
        seen_ += 1;
      }
    }
    return endsAt(pos_ + endMarkerBytes);
  }

 private:
  std::uint64_t pixels_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t pos_ = headerBytes;
};

std::unique_ptr<PictureExtent> findQoiEnd(Bytes) { return std::make_unique<QoiEnd>(); }

ReducedPicture decodeQoi(Bytes data, const DecodeRequest& request) {
  if (data.size() < headerBytes) throw DecodeError("qoi: unexpected EOF");
  const std::uint32_t width = be32(&data[4]);
  const std::uint32_t height = be32(&data[8]);
  // The library decodes into a buffer of its own, copied into ours.
  checkPictureSize("qoi", width, height, 4);
  announceSize(request.target, width, height);
  // The library fills the pixels that a cut file lacks with the last one;
  // the chunks, counted first, tell that the file was cut instead.
  const PictureExtent::Reach reach = QoiEnd().advance(data);
  if (reach.bytes > data.size()) throw DecodeError("qoi: unexpected EOF");

  qoi_desc desc{};
  const std::unique_ptr<void, decltype(&std::free)> pixels(
      qoi_decode(data.data(), static_cast<int>(std::min<std::uint64_t>(reach.bytes, INT_MAX)),
                 &desc, 4),
      &std::free);
  if (!pixels) throw DecodeError("qoi: invalid format");
  Image image = Image::uninitialized(static_cast<int>(width), static_cast<int>(height));
  const auto* rows = static_cast<const std::uint8_t*>(pixels.get());
  const std::size_t rowBytes = std::size_t{width} * 4;
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(image.row(y), rows + rowBytes * static_cast<std::size_t>(y), rowBytes);
  }
  return wholePicture(std::move(image));
}

}  // namespace

const Format qoiFormat{"qoi", sniffQoi, findQoiEnd, decodeQoi, ".qoi"};

}  // namespace tovi
