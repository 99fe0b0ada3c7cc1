/*
 * Looks for a wanted brand in place, without copying: the major brand at offset 8 first, then each
 * compatible brand from offset 16.
 */
#include "sources/ftyp_brands.h"

#include <algorithm>
#include <cstdint>

namespace tovi {

namespace {

// The caller must have checked that four bytes exist at this offset.
bool isBrand(Bytes data, std::size_t at, std::initializer_list<std::string_view> brands) {
  const std::string_view brand(reinterpret_cast<const char*>(data.data()) + at, 4);
  return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

}  // namespace

bool hasFtypBrand(Bytes data, std::initializer_list<std::string_view> brands) {
  // size, "ftyp", major brand, minor version, compatible brands to the end.
  if (data.size() < 12 || !startsWith(data.subspan(4), "ftyp")) return false;
  if (isBrand(data, 8, brands)) return true;
  const std::uint64_t boxSize = std::uint64_t{data[0]} << 24 | std::uint64_t{data[1]} << 16 |
                                std::uint64_t{data[2]} << 8 | data[3];
  // Clipped to the bytes at hand; a 24-byte box gives offsets 16 and 20.
  const std::uint64_t end = std::min<std::uint64_t>(boxSize, data.size());
  for (std::uint64_t at = 16; at + 4 <= end; at += 4) {
    if (isBrand(data, at, brands)) return true;
  }
  return false;
}

}  // namespace tovi
