#include "sources/clipboard_source.h"

#include <optional>
#include <string_view>

#include "encoding/base64.h"
#include "sources/clipboard_other.h"
#include "sources/decode.h"
#include "sources/file_uri.h"
#include "sources/http_client.h"
#include "sources/picture_extensions.h"
#include "text/unicode_space.h"

namespace tovi {

namespace {

constexpr std::string_view dataUriMarker = ";base64,";

// Why the first picture that needed a missing decoder library could not
// be shown: said in the end if nothing else in the clipboard is a picture.
struct Attempts {
  std::string missingLibrary;
};

std::optional<Image> tryDecode(std::span<const std::uint8_t> bytes, Attempts& attempts) {
  if (bytes.empty()) return std::nullopt;
  try {
    return decodeBytes(bytes);
  } catch (const MissingLibraryError& e) {
    if (attempts.missingLibrary.empty()) attempts.missingLibrary = e.what();
    return std::nullopt;
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

// Everything from the last "." of the last "/"-separated element, in the
// case it was written; empty when that element has none.
std::string_view extensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot);
}

// A path the text may name: one that can be a file name and ends in a
// picture extension.
bool mayNamePicture(const std::string& text) {
  // A path cannot hold NUL; the system would read only the part before it.
  return text.find('\0') == std::string::npos && isPictureExtension(extensionOf(text));
}

// Regular files only: a FIFO would wait for a writer, a device may never
// end. Anything else goes on to the next step, as a missing file does.
std::optional<Image> decodePictureFile(const std::string& path) {
  try {
    return decodeFile(path, FileAccess::regularOnly);
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

std::optional<Image> fromBase64(std::string_view text, Attempts& attempts) {
  const std::size_t marker = text.find(dataUriMarker);
  const std::string_view candidate = marker == std::string_view::npos ? text : text.substr(marker + dataUriMarker.size());
  for (Base64Alphabet alphabet : {Base64Alphabet::standard, Base64Alphabet::urlSafe}) {
    if (std::optional<std::vector<std::uint8_t>> bytes = base64Decode(candidate, alphabet)) {
      if (std::optional<Image> picture = tryDecode(*bytes, attempts)) return picture;
    }
  }
  return std::nullopt;
}

}  // namespace

Image pictureFromClipboardText(const std::string& raw, const ClipboardTextReaders& readers,
                               std::string missingLibrary) {
  Attempts attempts{std::move(missingLibrary)};
  const std::string text(trimUnicodeSpace(raw));
  if (text.empty()) {
    if (!attempts.missingLibrary.empty()) throw ClipboardError(attempts.missingLibrary);
    throw ClipboardError("Clipboard is empty");
  }

  if (mayNamePicture(text)) {
    if (std::optional<Image> picture = readers.file(text)) return std::move(*picture);
  }
  // What a file manager copies: a file:// URI of a local file, taken as the
  // path it names.
  if (const std::optional<std::string> path = localFileOfUri(text); path && mayNamePicture(*path)) {
    if (std::optional<Image> picture = readers.file(*path)) return std::move(*picture);
  }
  if (isHttpUrl(text)) {
    if (std::optional<std::vector<std::uint8_t>> body = readers.get(text)) {
      if (std::optional<Image> picture = tryDecode(*body, attempts)) return std::move(*picture);
    }
  }
  if (std::optional<Image> picture = fromBase64(text, attempts)) return std::move(*picture);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (std::optional<Image> picture = tryDecode({bytes, text.size()}, attempts)) {
    return std::move(*picture);
  }
  if (!attempts.missingLibrary.empty()) throw ClipboardError(attempts.missingLibrary);
  throw ClipboardError("Cannot decode image from clipboard content");
}

Image pictureFromClipboard(const Environment& env, std::optional<FileIdentity>* fileRead) {
  Attempts attempts;
  if (std::optional<Image> picture = tryDecode(clipboardReadImage(env), attempts)) {
    return std::move(*picture);
  }
  ClipboardTextReaders readers;
  readers.file = [fileRead](const std::string& path) {
    std::optional<Image> picture = decodePictureFile(path);
    if (picture && fileRead) *fileRead = fileIdentity(path);
    return picture;
  };
  readers.get = [&env](const std::string& url) -> std::optional<std::vector<std::uint8_t>> {
    HttpResult response = httpClient(env).get(url);
    if (!response.ok) return std::nullopt;
    return std::move(response.body);
  };
  const std::string text = clipboardReadText(env);
  // Nothing came because the owner hung: saying the clipboard is empty
  // would send the user looking in the wrong place.
  if (trimUnicodeSpace(text).empty() && attempts.missingLibrary.empty() &&
      clipboardOwnerDidNotAnswer(env)) {
    throw ClipboardError("Clipboard owner did not answer");
  }
  return pictureFromClipboardText(text, readers, std::move(attempts.missingLibrary));
}

}  // namespace tovi
