// A progressive JPEG without the AC scans it does not need. Decoded at 1/8
// of its size, a full-resolution component (the luma of 4:2:0, every
// component of 4:4:4 or greyscale) is the DC coefficient of each block and
// nothing else: the 1 x 1 inverse DCT never reads the AC coefficients, so
// the scans that carry them (most of the file, and most of the entropy
// decoding) can be left out of the bytes handed to the library, and the
// pixels stay the same. Subsampled components are drawn with a larger
// reduced DCT that reads a few AC coefficients; their scans are kept.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sources/formats/format.h"

namespace tovi {

// Copies `jpeg` into `out` without the AC scans (spectral selection past
// the DC coefficient) of the components whose identifiers are in
// `dcOnly`; every other marker segment and scan, with their restart
// markers, and the end marker are kept as they are. False, with `out`
// unspecified, when nothing is left out, or when the data is not a
// progressive JPEG whose markers can be followed to the end: then the
// whole file is decoded.
bool dropAcScans(Bytes jpeg, std::span<const int> dcOnly, std::vector<std::uint8_t>& out);

}  // namespace tovi
