#include "sources/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "errors/fatal.h"
#include "sources/decoders.h"

namespace tovi {

namespace {

struct Format {
  bool (*sniff)(Bytes);
  Image (*decode)(Bytes);
};

// Sniff, then decode: each signature is checked in turn and only the one
// decoder that owns it runs, so a corrupt PNG reports a PNG error instead of
// falling through to the other decoders.
constexpr Format kFormats[] = {
    {sniffPng, decodePng},   {sniffJpeg, decodeJpeg}, {sniffGif, decodeGif},
    {sniffWebp, decodeWebp}, {sniffTiff, decodeTiff}, {sniffBmp, decodeBmp},
};

// Closes the descriptor on every way out of decodeFile.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail(const char* operation, const std::string& path, int err) {
  throw DecodeError(std::string(operation) + " " + path + ": " + errnoText(err));
}

}  // namespace

Image decodeBytes(std::span<const std::uint8_t> data) {
  for (const Format& format : kFormats) {
    if (format.sniff(data)) return format.decode(data);
  }
  throw DecodeError("image: unknown format");
}

namespace {

struct FileBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

FileBytes readWholeFile(const std::string& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail("open", path, errno);

  // One read into a buffer sized from fstat: the decoders work on memory, and
  // for a regular file this costs one copy from the page cache. Pipes and
  // other files of unknown size grow the buffer as they go.
  struct stat info {};
  std::size_t capacity = 64 * 1024;
  if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  }
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      const std::size_t grown = capacity * 2;
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      std::memcpy(bigger.get(), buffer.get(), size);
      buffer = std::move(bigger);
      capacity = grown;
    }
    const ssize_t got = ::read(file.fd, buffer.get() + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read", path, errno);
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  return {std::move(buffer), size};
}

}  // namespace

Image decodeFile(const std::string& path) {
  const FileBytes bytes = readWholeFile(path);
  return decodeBytes({bytes.data.get(), bytes.size});
}

ReducedPicture decodeFileForSize(const std::string& path, const TargetSize& target,
                                 DecodeObserver* observer) {
  const FileBytes bytes = readWholeFile(path);
  const Bytes data{bytes.data.get(), bytes.size};
  ReducedPicture result;
  if (sniffJpeg(data)) {
    result.image = decodeJpegForSize(data, target, result.width, result.height, observer);
  } else {
    result.image = decodeBytes(data);
    result.width = result.image.width();
    result.height = result.image.height();
  }
  return result;
}

}  // namespace tovi
