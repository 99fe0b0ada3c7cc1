#include "sources/formats/iso_boxes.h"

#include <algorithm>
#include <cstdint>

#include "sources/formats/byte_reader.h"
#include "sources/formats/format_support.h"

namespace tovi {

namespace {

bool isBrand(Bytes data, std::size_t at, std::initializer_list<std::string_view> brands) {
  const std::string_view brand(reinterpret_cast<const char*>(data.data()) + at, 4);
  return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

// Boxes one after another to the end of the file, where a box of size 0
// runs. What follows the last box cannot be told from the boxes, so a type
// that is not four printable characters (the zeros of a padded file, the
// next file in a stream) ends the picture.
class IsoBoxEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    for (;;) {
      // A box can end within a few bytes of the largest offset: the sums
      // below must not wrap.
      if (at_ > unboundedBytes - 16) return unbounded();
      if (d.size() < at_ + 8) return needs(at_ + 8);
      for (std::uint64_t i = at_ + 4; i < at_ + 8; ++i) {
        if (d[i] < 0x20 || d[i] > 0x7e) return endsAt(at_);
      }
      std::uint64_t needed = 0;
      const std::optional<IsoBoxHeader> box = readIsoBoxHeader(d, at_, d.size(), &needed);
      if (!box) return needs(at_ + needed);
      if (box->toEnd || box->size < box->length) return unbounded();
      if (box->size > unboundedBytes - at_) return unbounded();
      at_ += box->size;
    }
  }

 private:
  std::uint64_t at_ = 0;
};

}  // namespace

std::optional<IsoBoxHeader> readIsoBoxHeader(Bytes data, std::uint64_t at, std::uint64_t end,
                                             std::uint64_t* needed) {
  end = std::min<std::uint64_t>(end, data.size());
  const auto missing = [&](unsigned bytes) -> std::optional<IsoBoxHeader> {
    if (needed) *needed = bytes;
    return std::nullopt;
  };
  if (at > end || end - at < 8) return missing(8);
  IsoBoxHeader box;
  box.size = be32(&data[at]);
  box.type = std::string_view(reinterpret_cast<const char*>(&data[at + 4]), 4);
  if (box.size == 1) {
    if (end - at < 16) return missing(16);
    box.size = be64(&data[at + 8]);
    box.length = 16;
  } else if (box.size == 0) {
    box.toEnd = true;
  }
  return box;
}

bool hasFtypBrand(Bytes data, std::initializer_list<std::string_view> brands) {
  // size, "ftyp", major brand, minor version, compatible brands to the end.
  if (data.size() < 12 || !startsWith(data.subspan(4), "ftyp")) return false;
  if (isBrand(data, 8, brands)) return true;
  const std::uint64_t boxSize = be32(data.data());
  const std::uint64_t end = std::min<std::uint64_t>(boxSize, data.size());
  for (std::uint64_t at = 16; at + 4 <= end; at += 4) {
    if (isBrand(data, at, brands)) return true;
  }
  return false;
}

std::unique_ptr<PictureExtent> findIsoBoxEnd(Bytes) { return std::make_unique<IsoBoxEnd>(); }

Bytes withinIsoBoxes(Bytes data) {
  const PictureExtent::Reach reach = IsoBoxEnd().advance(data);
  return reach.known && reach.bytes < data.size() ? data.first(static_cast<std::size_t>(reach.bytes))
                                                  : data;
}

}  // namespace tovi
