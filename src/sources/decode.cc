#include "sources/decode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "errors/error_text.h"
#include "io/file_io.h"
#include "sources/formats/format_list.h"
#include "sources/read_picture.h"

namespace tovi {

namespace {

[[noreturn]] void fail(const char* operation, const std::string& path, int err) {
  throw DecodeError(std::string(operation) + " " + path + ": " + errnoText(err));
}

// Sniff, then decode: each signature is checked in turn and only the one
// decoder that owns it runs, so a corrupt PNG reports a PNG error instead of
// falling through to the other decoders.
ReducedPicture decodeAny(Bytes data, const DecodeRequest& request) {
  const Format* format = sniffFormat(data);
  if (format == nullptr) throw DecodeError("image: unknown format");
  return format->decode(data, request);
}

}  // namespace

Image decodeBytes(std::span<const std::uint8_t> data) { return decodeAny(data, {}).image; }

namespace {

// Opens the file at path and reads its picture. With regularOnly, anything
// but a regular file is refused before it is opened, and again after
// (should the name have changed hands in between): opening a FIFO waits for
// a writer, and a device can be endless. With `wait`, see decodeFileForSize.
PictureBytes readFilePicture(const std::string& path, FileAccess access,
                             const WaitForFile& wait = {}) {
  const bool regularOnly = access == FileAccess::regularOnly;
  struct stat info {};
  if (regularOnly && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw DecodeError("open " + path + ": not a regular file");
  }
  const bool nonBlocking = regularOnly || wait;
  const int flags = O_RDONLY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK | O_NOCTTY : 0);
  FileDescriptor file(::open(path.c_str(), flags));
  if (!file.valid()) fail("open", path, errno);
  if (nonBlocking && ::fstat(file.get(), &info) != 0) fail("open", path, errno);
  if (regularOnly && !S_ISREG(info.st_mode)) {
    throw DecodeError("open " + path + ": not a regular file");
  }
  if (wait && S_ISFIFO(info.st_mode)) wait(file.get());
  PictureBytes bytes;
  if (int err = readPicture(file.get(), bytes, pictureMemoryBudget(), wait)) fail("read", path, err);
  return bytes;
}

}  // namespace

Image decodeFile(const std::string& path, FileAccess access) {
  const PictureBytes bytes = readFilePicture(path, access);
  return decodeBytes(bytes.view());
}

ReducedPicture decodeBytesForSize(std::span<const std::uint8_t> data, const TargetSize& target,
                                  DecodeObserver* observer, const TargetSize* shown) {
  return decodeAny(data, {&target, observer, shown});
}

ReducedPicture decodeFileForSize(const std::string& path, const TargetSize& target,
                                 DecodeObserver* observer, FileAccess access,
                                 const WaitForFile& wait, const TargetSize* shown) {
  const PictureBytes bytes = readFilePicture(path, access, wait);
  return decodeBytesForSize(bytes.view(), target, observer, shown);
}

}  // namespace tovi
