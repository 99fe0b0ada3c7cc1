#include "sources/read_picture.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "io/file_io.h"
#include "sources/formats/format_list.h"

namespace tovi {

namespace {

// Reads grow with what has been read, from 64 KiB to 4 MiB: few system
// calls for a large picture, and little read past the end of a small one.
constexpr std::size_t firstReadBytes = 64 * 1024;
constexpr std::size_t largestReadBytes = 4 * 1024 * 1024;

[[noreturn]] void tooLarge(std::string_view format, std::size_t budget) {
  throw DecodeError(std::string(format) +
                    ": too large (its data passes the memory budget of " +
                    std::to_string(budget >> 20) + " MiB)");
}

// One read of up to `bytes` into the buffer, fewer where its largest size
// comes first; 0 at the end of the data, -1 with errno set. Call only below
// that size.
ssize_t readInto(MappedBuffer& buffer, int fd, std::size_t bytes, const WaitForData& wait) {
  bytes = std::min(bytes, buffer.room());
  std::uint8_t* to = buffer.spare(bytes);
  for (;;) {
    const ssize_t got = ::read(fd, to, bytes);
    if (got >= 0) {
      buffer.grow(static_cast<std::size_t>(got));
      return got;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Left non-blocking by another program, or opened so by ours.
    if (wait) {
      wait(fd);
    } else {
      waitReady(fd, POLLIN);
    }
  }
}

}  // namespace

int readPicture(int fd, PictureBytes& out, std::size_t budget, const WaitForData& wait) {
  // A regular file's size sizes the buffer once (its pages are only
  // touched as they are read); anything else grows as it goes.
  std::size_t capacity = firstReadBytes;
  struct stat info {};
  // A regular file that fits the budget is read to its end at most,
  // whatever a damaged header claims: the decoder then says what is wrong.
  bool fitsBudget = false;
  std::uint64_t fileSize = PictureExtent::unboundedBytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    fileSize = static_cast<std::uint64_t>(info.st_size);
    fitsBudget = fileSize <= budget;
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize + 1, budget + 1));
  }
  // One byte past the budget tells that the data passes it.
  MappedBuffer buffer(std::max(capacity, signatureBytes), budget + 1);

  bool ended = false;
  while (buffer.size() < signatureBytes && !ended) {
    const ssize_t got = readInto(buffer, fd, firstReadBytes, wait);
    if (got < 0) return errno;
    ended = got == 0;
  }
  const Format* format = formatOfHead(buffer.view());
  if (format == nullptr) throw DecodeError("image: unknown format");
  const std::unique_ptr<PictureExtent> extent = format->findEnd(buffer.view());

  // A file that is read whole anyway is not decoded to find its end.
  const bool scan = !(fitsBudget && extent->decodes());
  for (;;) {
    const PictureExtent::Reach reach = scan ? extent->advance(buffer.view()) : PictureExtent::Reach{};
    if (reach.broken != nullptr && !fitsBudget) {
      throw DecodeError(std::string(format->name) + ": invalid format: " + reach.broken);
    }
    if (reach.known && reach.bytes <= buffer.size()) {
      buffer.truncate(static_cast<std::size_t>(reach.bytes));
      break;
    }
    if (ended) break;  // a truncated picture: the decoder tells
    // What the picture needs passes the budget before it is read, unless
    // only the end of the data can tell; then one byte past the budget does.
    if (reach.bytes != PictureExtent::unboundedBytes && reach.bytes > budget && !fitsBudget) {
      tooLarge(format->name, budget);
    }
    if (buffer.size() > budget) tooLarge(format->name, budget);
    std::size_t limit = reach.known && reach.bytes <= budget ? static_cast<std::size_t>(reach.bytes)
                                                             : budget + 1;
    if (fileSize < limit) limit = static_cast<std::size_t>(fileSize) + 1;
    // What the structure says is coming is made room for at once, rather
    // than by doubling past it.
    if (reach.bytes != PictureExtent::unboundedBytes) {
      buffer.reserve(std::min<std::uint64_t>(reach.bytes, limit));
    }
    const std::size_t step = std::clamp(buffer.size(), firstReadBytes, largestReadBytes);
    const ssize_t got = readInto(buffer, fd, std::min(step, limit - buffer.size()), wait);
    if (got < 0) return errno;
    ended = got == 0;
  }
  out = buffer.release();
  return 0;
}

}  // namespace tovi
