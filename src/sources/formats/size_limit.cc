#include "sources/formats/size_limit.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "sources/formats/format.h"

namespace tovi {

namespace {

// A hard cap of 2^28 pixels (16384 x 16384, 1 GiB of RGBA) keeps a lying
// header from sending a machine with lots of memory into swap; below it,
// half of the physical memory bounds what a small machine may spend. The
// budget is also handed to the libraries that keep working memory of their
// own (libjpeg's coefficient buffers, libtiff's strip buffers).
constexpr std::uint64_t maxPixels = std::uint64_t{1} << 28;

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return maxPixels * 4;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace

std::size_t pictureMemoryBudget() {
  static const std::size_t budget =
      static_cast<std::size_t>(std::min(maxPixels * 4, physicalMemoryBytes() / 2));
  return budget;
}

bool pictureSizeFits(std::int64_t width, std::int64_t height, double libraryBytesPerPixel) {
  if (width <= 0 || height <= 0) return false;
  // Both sides fit in 32 bits for every format we read, so the product of
  // the two cannot overflow 64 bits; the int check keeps Image's sides valid.
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return width <= INT32_MAX && height <= INT32_MAX && pixels <= maxPixels &&
         static_cast<double>(pixels) * (4 + libraryBytesPerPixel) <=
             static_cast<double>(pictureMemoryBudget());
}

void checkPictureSize(std::string_view format, std::int64_t width, std::int64_t height,
                      double libraryBytesPerPixel) {
  if (width <= 0 || height <= 0) {
    throw DecodeError(std::string(format) + ": invalid format: zero-size picture");
  }
  if (!pictureSizeFits(width, height, libraryBytesPerPixel)) {
    throw DecodeError("image: too large (" + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels)");
  }
}

}  // namespace tovi
