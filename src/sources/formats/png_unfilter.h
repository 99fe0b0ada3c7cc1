// Undoing a PNG row filter (None, Sub, Up, Average, Paeth).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

// Reads `bytes` filtered bytes from `in` and writes the raw ones to `out`;
// previous is the raw row above (all zeros for a pass's first row). bpp is
// the filter's byte distance: bytes per pixel, at least 1 (a sub-byte depth
// counts as 1). out and previous must have pngRowSlackBytes bytes to spare
// after `bytes`, which out may overwrite. Returns false for an unknown
// filter type.
inline constexpr std::size_t pngRowSlackBytes = 4;
bool unfilterPngRow(int filter, const std::uint8_t* in, std::uint8_t* out,
                    const std::uint8_t* previous, std::size_t bytes, int bpp);

}  // namespace tovi
