// Reading one encoded picture from a file, a pipe or standard input: the
// format is told from the first bytes, and the read stops at the picture's
// end (see PictureExtent) or at the memory budget, whichever comes first.
// Data that matches no signature fails at once, so /dev/zero or a huge file
// of anything else costs a few bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "sources/formats/format.h"
#include "sources/mapped_buffer.h"
#include "sources/formats/size_limit.h"

namespace tovi {

// Called when a non-blocking fd has nothing to read yet (a pipe whose
// writer is slow); returns once it may have, or throws to give the reading
// up. Empty: waits for fd alone.
using WaitForData = std::function<void(int fd)>;

// Reads the picture at fd into out. Returns 0, or the errno of a failed
// read. Throws DecodeError "image: unknown format" when the first bytes
// match no decoder, "<format>: too large (...)" when the picture's data
// would pass `budget` bytes, and "<format>: invalid format: ..." when a
// structure that cannot be (a chunk, a segment, a block that cannot start
// where it does) shows that the rest is not the picture; a regular file
// that fits the budget is read to its end all the same, and its decoder
// says what is wrong.
int readPicture(int fd, PictureBytes& out, std::size_t budget = pictureMemoryBudget(),
                const WaitForData& wait = {});

}  // namespace tovi
