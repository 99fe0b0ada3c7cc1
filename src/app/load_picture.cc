/*
 * Chooses one picture source, reads it and has it decoded towards the wanted size. The routes are
 * tried in a fixed order, clipboard, then input option, then first positional argument, and the
 * first one named is final: its failure ends the run instead of falling through to the next. On
 * the file and standard input routes the file's identity is recorded before any byte is read.
 * Errors of the lower layers leave here as Fatal, worded by route.
 */
#include "app/load_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "errors/error_text.h"
#include "errors/fatal.h"
#include "io/file_io.h"
#include "sources/clipboard_source.h"
#include "sources/decode.h"
#include "sources/read_picture.h"

namespace tovi {

namespace {

// Reads the picture from fd and decodes it: a failed read is reported with
// readPrefix and the operation ("read NAME: ..."), a picture that cannot be
// read or decoded with decodePrefix.
ReducedPicture readAndDecode(int fd, const std::string& name, const TargetSize& target,
                             const TargetSize* shown, DecodeObserver* observer,
                             const char* readPrefix, const char* decodePrefix) {
  try {
    PictureBytes bytes;
    if (int err = readPicture(fd, bytes)) {
      throw Fatal(std::string(readPrefix) + "read " + name + ": " + errnoText(err));
    }
    return decodeBytesForSize(bytes.view(), target, observer, shown);
  } catch (const DecodeError& e) {
    throw Fatal(std::string(decodePrefix) + e.what());
  }
}

}  // namespace

// With --input a.png and a positional b.png, a.png is loaded and b.png is not looked at.
std::optional<ReducedPicture> loadPicture(const std::vector<std::string>& args,
                                          const PictureSource& opts, const TargetSize& target,
                                          const Environment& env,
                                          std::optional<FileIdentity>* sourceFile,
                                          const TargetSize* shown, DecodeObserver* observer) {
  std::optional<FileIdentity> ignored;
  // Binds to a local when the caller passed null, so the routes below can store the identity
  // without a check.
  std::optional<FileIdentity>& source = sourceFile ? *sourceFile : ignored;
  if (opts.paste) {
    try {
      return pictureFromClipboard(env, &target, &source, shown);
    } catch (const ClipboardError& e) {
      throw Fatal(e.what());  // the clipboard's reasons are the lines the run ends with
    }
  }
  if (!opts.input.empty()) {
    // Only the exact text "-" means standard input; a file of that name is reached as "./-".
    if (opts.input == "-") {
      source = fileIdentity(STDIN_FILENO);
      return readAndDecode(STDIN_FILENO, "/dev/stdin", target, shown, observer, "Error reading input: ",
                           "Error decoding image: ");
    }
    FileDescriptor file(::open(opts.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      throw Fatal("Error reading input: open " + opts.input + ": " + errnoText(errno));
    }
    // Asked of the open descriptor, not the path, so it describes the very file being read even if
    // the name is replaced meanwhile.
    source = fileIdentity(file.get());
    return readAndDecode(file.get(), opts.input, target, shown, observer, "Error reading input: ",
                         "Error decoding image: ");
  }
  // Reached only without --paste and --input; the empty result makes runRoot print the banner and
  // help.
  if (args.empty()) return std::nullopt;
  if (args[0] == "-") {
    source = fileIdentity(STDIN_FILENO);
    return readAndDecode(STDIN_FILENO, "/dev/stdin", target, shown, observer, "Error reading stdin: ",
                         "Error decoding image from stdin: ");
  }
  source = fileIdentity(args[0]);
  try {
    // Takes the name, not a descriptor, so a DecodeError gets one prefix here, with no separate
    // open or read wording.
    return decodeFileForSize(args[0], target, observer, FileAccess::any, {}, shown);
  } catch (const DecodeError& e) {
    throw Fatal(std::string("Error loading image: ") + e.what());
  }
}

}  // namespace tovi
