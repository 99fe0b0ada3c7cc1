// The two decoder entry points. The format is chosen by the signature at the
// start of the data, never by the name; a file is read no further than its
// picture needs (see readPicture). JPEG pictures come back upright by
// their EXIF orientation. Pictures too large for memory are refused before
// any pixel buffer is allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "image/image.h"
#include "sources/formats/format.h"

namespace tovi {

Image decodeBytes(std::span<const std::uint8_t> data);

// decodeFile, except that an SVG is drawn at the target size, a still WebP
// at least 3.5 times the target in both directions is brought down to 7/4
// of it by libwebp's rescaler, and a JPEG at least 3.5 times the target is
// decoded at 1/2, 1/4 or 1/8 of its size inside the inverse DCT, which
// saves much of the decoding time (at 1/8, a progressive JPEG without the
// AC scans the reduced DCT does not read). The reduction keeps at least 7/4 of the target in each direction,
// so the Lanczos pass that follows gives nearly the same pixels as from the
// full picture: 41-54 dB PSNR on 4000 x 3000 photos shown at 560 x 420 from
// 1/4 (twice the target gave 53-60 dB, at the cost of a 1/2 decode, 4-5 ms
// more, and a resize twice as long).
//
// With an observer, a JPEG whose rows come out upright (no EXIF turn or
// mirror, not CMYK) reports its rows as they are decoded; see DecodeObserver.
//
// With FileAccess::regularOnly, a path that is not a regular file (a FIFO,
// a device, a socket, a link to one) fails with "open PATH: not a regular
// file" without waiting in open: for files found by listing a directory,
// which the user did not name one by one.
enum class FileAccess { any, regularOnly };

// With FileAccess::regularOnly, see decodeFileForSize.
Image decodeFile(const std::string& path, FileAccess access = FileAccess::any);

// Called while a file that is not a regular one (a pipe, a terminal) has
// nothing to read yet; returns once it may have, or throws to give the file
// up. See decodeFileForSize.
using WaitForFile = std::function<void(int fd)>;

// decodeFileForSize for a picture already in memory.
// With `shown`, see DecodeRequest::shown.
ReducedPicture decodeBytesForSize(std::span<const std::uint8_t> data, const TargetSize& target,
                                  DecodeObserver* observer = nullptr,
                                  const TargetSize* shown = nullptr);

// With `wait`, the file is opened without waiting (opening a FIFO would
// wait for a writer) and read without blocking, `wait` called whenever it
// has nothing to give yet, first of all before a FIFO is read: one whose
// writer has not come yet reads as empty.
ReducedPicture decodeFileForSize(const std::string& path, const TargetSize& target,
                                 DecodeObserver* observer = nullptr,
                                 FileAccess access = FileAccess::any,
                                 const WaitForFile& wait = {}, const TargetSize* shown = nullptr);

}  // namespace tovi
