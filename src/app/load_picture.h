// The one picture a non-interactive run shows: from the clipboard, the
// --input file or standard input, or the first positional argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "environment/environment.h"
#include "io/file_identity.h"
#include "image/image.h"
#include "sources/decode.h"

namespace tovi {

// Where the picture comes from, as the command line said: --paste, and
// --input (empty when not given).
struct PictureSource {
  bool paste = false;
  std::string input;
};

// Nothing when no source was named at all; every failure throws Fatal. The
// caller resizes the picture to target's size: a picture read from a file or
// standard input may come back reduced or drawn at that size (see
// decodeFileForSize), with its full size beside it, as may one from the
// clipboard; a drawing is drawn at `shown`'s size when target's is 0 x 0
// (see DecodeRequest::shown). env is what the
// clipboard reads (the display, proxies for a URL). `sourceFile`, when
// given, receives the file the picture was read from (standard input's, or
// one the clipboard's text named), so that it is never written over.
// `observer` follows a picture from a file or standard input as it is
// decoded (see decodeFileForSize).
std::optional<ReducedPicture> loadPicture(const std::vector<std::string>& args,
                                          const PictureSource& opts, const TargetSize& target,
                                          const Environment& env,
                                          std::optional<FileIdentity>* sourceFile = nullptr,
                                          const TargetSize* shown = nullptr,
                                          DecodeObserver* observer = nullptr);
}  // namespace tovi
