// A picture from the clipboard: its own picture, or what its text names
// (a file, an http or https URL, base64 text or a data URI, raw bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/environment.h"
#include "io/file_identity.h"
#include "image/image.h"
#include "sources/formats/format.h"
#include "sources/clipboard_other.h"

namespace tovi {

// Returns the picture or throws ClipboardError. Each attempt that fails
// passes on silently to the next. env names the display and the proxies.
// With `target`, each picture is decoded for it as a file named on the
// command line is (see decodeBytesForSize): a large JPEG at a fraction of
// its size; with `shown`, see DecodeRequest::shown. `fileRead`, when given, receives the file the picture came
// from when the clipboard's text named one.
ReducedPicture pictureFromClipboard(const Environment& env, const TargetSize* target = nullptr,
                                    std::optional<FileIdentity>* fileRead = nullptr,
                                    const TargetSize* shown = nullptr);

// Where the clipboard's text may lead besides its own bytes.
struct ClipboardTextReaders {
  // The picture in the file at `path`, which is not a directory and has a
  // picture extension; nothing when there is none or it does not decode.
  std::function<std::optional<ReducedPicture>(const std::string& path)> file;
  // The body of a successful GET of an http or https `url`; nothing when
  // the request fails.
  std::function<std::optional<std::vector<std::uint8_t>>(const std::string& url)> get;
};

// The picture the clipboard's text gives, tried in this order with the
// text trimmed of Unicode space: the file it names (no NUL, a picture
// extension), the local file its file:// URI names (see localFileOfUri;
// the same rules), the URL it is, the base64 it holds (standard, then URL-safe;
// a data URI's part after ";base64,"), its own bytes. Otherwise throws
// ClipboardError: "Clipboard is empty" for white space alone, else the
// first missing-library message met (`missingLibrary`, from the
// clipboard's own picture, comes first), else "Cannot decode image from
// clipboard content". With `target` and `shown`, see pictureFromClipboard.
ReducedPicture pictureFromClipboardText(std::string_view text, const ClipboardTextReaders& readers,
                                        std::string missingLibrary = {},
                                        const TargetSize* target = nullptr,
                                        const TargetSize* shown = nullptr);

}  // namespace tovi
