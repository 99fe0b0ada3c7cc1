/*
 * Chooses one source for the picture and turns read and decode errors into Fatal, with a prefix
 * telling which step failed. The paste option comes before the input option, and that before the
 * first argument; with none of them the result is nullopt. Only a file named as an argument is
 * decoded with the target size in view, while the other sources are decoded whole.
 */
#include "sources/load_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "errors/fatal.h"
#include "io/file_io.h"
#include "sources/clipboard_source.h"
#include "sources/decode.h"

namespace tovi {

namespace {

// Only DecodeError is converted; other exceptions pass through unchanged.
Image decodeOrFail(const std::vector<std::uint8_t>& bytes, const char* prefix) {
  try {
    return decodeBytes(bytes);
  } catch (const DecodeError& e) {
    throw Fatal(std::string(prefix) + e.what());
  }
}

std::vector<std::uint8_t> readStdin(const char* prefix) {
  std::vector<std::uint8_t> bytes;
  // A nonzero result is an error number, and bytes already read are then dropped.
  if (int err = readAll(STDIN_FILENO, bytes)) {
    throw Fatal(std::string(prefix) + "read /dev/stdin: " + errnoText(err));
  }
  return bytes;
}

}  // namespace

bool pathExists(const std::string& path, int* err) {
  struct stat st {};
  if (err) *err = 0;
  if (::stat(path.c_str(), &st) != 0) {
    if (err && errno != ENOENT) *err = errno;
    return false;
  }
  return S_ISDIR(st.st_mode);
}

std::optional<ReducedPicture> loadPicture(const std::vector<std::string>& args, const Options& opts,
                                          const TargetSize& target) {
  const auto whole = [](Image image) {
    ReducedPicture picture;
    picture.width = image.width();
    picture.height = image.height();
    // Moved last, since width and height are read from the same image.
    picture.image = std::move(image);
    return picture;
  };
  if (opts.paste) {
    return whole(pictureFromClipboard());
  }
  if (!opts.input.empty()) {
    std::vector<std::uint8_t> bytes;
    // A lone "-" means standard input; ./- names such a file.
    if (opts.input == "-") {
      bytes = readStdin("Error reading input: ");
    } else {
      const char* op = "open";
      if (int err = readFile(opts.input, bytes, op)) {
        throw Fatal("Error reading input: " + std::string(op) + " " + opts.input + ": " + errnoText(err));
      }
    }
    return whole(decodeOrFail(bytes, "Error decoding image: "));
  }
  if (args.empty()) return std::nullopt;
  if (args[0] == "-") {
    std::vector<std::uint8_t> bytes = readStdin("Error reading stdin: ");
    return whole(decodeOrFail(bytes, "Error decoding image from stdin: "));
  }
  try {
    return decodeFileForSize(args[0], target);
  } catch (const DecodeError& e) {
    throw Fatal(std::string("Error loading image: ") + e.what());
  }
}

}  // namespace tovi
