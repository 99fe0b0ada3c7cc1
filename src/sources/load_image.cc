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

Image decodeOrFail(const std::vector<std::uint8_t>& bytes, const char* prefix) {
  try {
    return decodeBytes(bytes);
  } catch (const DecodeError& e) {
    throw Fatal(std::string(prefix) + e.what());
  }
}

std::vector<std::uint8_t> readStdin(const char* prefix) {
  std::vector<std::uint8_t> bytes;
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

std::optional<Image> loadImage(const std::vector<std::string>& args, const Options& opts) {
  if (opts.paste) {
    return pictureFromClipboard();
  }
  if (!opts.input.empty()) {
    std::vector<std::uint8_t> bytes;
    if (opts.input == "-") {
      bytes = readStdin("Error reading input: ");
    } else {
      const char* op = "open";
      if (int err = readFile(opts.input, bytes, op)) {
        throw Fatal("Error reading input: " + std::string(op) + " " + opts.input + ": " + errnoText(err));
      }
    }
    return decodeOrFail(bytes, "Error decoding image: ");
  }
  if (args.empty()) return std::nullopt;
  if (args[0] == "-") {
    std::vector<std::uint8_t> bytes = readStdin("Error reading stdin: ");
    return decodeOrFail(bytes, "Error decoding image from stdin: ");
  }
  try {
    return decodeFile(args[0]);
  } catch (const DecodeError& e) {
    throw Fatal(std::string("Error loading image: ") + e.what());
  }
}

}  // namespace tovi
