#include "sources/clipboard_source.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "encoding/base64.h"
#include "sources/clipboard_other.h"
#include "sources/decode.h"
#include "sources/file_uri.h"
#include "sources/formats/format_list.h"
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

// The sizes a picture is decoded for: none (its own), or those a file
// named on the command line is decoded for (see decodeBytesForSize).
struct Sizes {
  const TargetSize* target = nullptr;
  const TargetSize* shown = nullptr;
};

std::optional<ReducedPicture> tryDecode(std::span<const std::uint8_t> bytes, const Sizes& sizes,
                                        Attempts& attempts) {
  if (bytes.empty()) return std::nullopt;
  try {
    if (sizes.target != nullptr) return decodeBytesForSize(bytes, *sizes.target, nullptr, sizes.shown);
    ReducedPicture picture;
    picture.image = decodeBytes(bytes);
    picture.width = picture.image.width();
    picture.height = picture.image.height();
    return picture;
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
bool mayNamePicture(std::string_view text) {
  // A path cannot hold NUL; the system would read only the part before it.
  // Nor can it be longer than the system takes: it would not open.
  return text.size() < PATH_MAX && text.find('\0') == std::string_view::npos &&
         isPictureExtension(extensionOf(text));
}

// Regular files only: a FIFO would wait for a writer, a device may never
// end. Anything else goes on to the next step, as a missing file does.
std::optional<ReducedPicture> decodePictureFile(const std::string& path, const Sizes& sizes) {
  try {
    if (sizes.target != nullptr) {
      return decodeFileForSize(path, *sizes.target, nullptr, FileAccess::regularOnly, {}, sizes.shown);
    }
    ReducedPicture picture;
    picture.image = decodeFile(path, FileAccess::regularOnly);
    picture.width = picture.image.width();
    picture.height = picture.image.height();
    return picture;
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

// Whether the base64 text may hold a picture, told from its first bytes
// alone: a text of hundreds of megabytes that is no picture is not decoded
// whole (and held a second time) to find that out. The first 64 KiB of
// text decode on their own exactly when the whole text's start does.
bool mayHoldPicture(std::string_view text, Base64Alphabet alphabet) {
  constexpr std::size_t headChars = 64 * 1024;
  std::string head;
  head.reserve(headChars);
  for (std::size_t i = 0; i < text.size() && head.size() < headChars; ++i) {
    if (text[i] != '\r' && text[i] != '\n') head += text[i];
  }
  if (head.size() < headChars) return true;  // the whole text: decoded as it is
  const std::optional<std::vector<std::uint8_t>> bytes = base64Decode(head, alphabet);
  if (!bytes) return false;  // what the whole text holds there too
  // An ISO file's brands may come later than any head (its ftyp box can be
  // long); those are decoded whole.
  if (bytes->size() >= 8 && std::memcmp(bytes->data() + 4, "ftyp", 4) == 0) return true;
  return formatOfHead(*bytes) != nullptr;
}

std::optional<ReducedPicture> fromBase64(std::string_view text, const Sizes& sizes,
                                         Attempts& attempts) {
  const std::size_t marker = text.find(dataUriMarker);
  const std::string_view candidate = marker == std::string_view::npos ? text : text.substr(marker + dataUriMarker.size());
  for (Base64Alphabet alphabet : {Base64Alphabet::standard, Base64Alphabet::urlSafe}) {
    if (!mayHoldPicture(candidate, alphabet)) continue;
    if (std::optional<std::vector<std::uint8_t>> bytes = base64Decode(candidate, alphabet)) {
      if (std::optional<ReducedPicture> picture = tryDecode(*bytes, sizes, attempts)) return picture;
    }
  }
  return std::nullopt;
}

}  // namespace

ReducedPicture pictureFromClipboardText(std::string_view raw, const ClipboardTextReaders& readers,
                                        std::string missingLibrary, const TargetSize* target,
                                        const TargetSize* shown) {
  Attempts attempts{std::move(missingLibrary)};
  const Sizes sizes{target, shown};
  // A view, not a copy: the text may be hundreds of megabytes.
  const std::string_view text = trimUnicodeSpace(raw);
  if (text.empty()) {
    if (!attempts.missingLibrary.empty()) throw ClipboardError(attempts.missingLibrary);
    throw ClipboardError("Clipboard is empty");
  }

  if (mayNamePicture(text)) {
    if (std::optional<ReducedPicture> picture = readers.file(std::string(text))) return std::move(*picture);
  }
  // What a file manager copies: a file:// URI of a local file, taken as the
  // path it names.
  if (const std::optional<std::string> path = localFileOfUri(text); path && mayNamePicture(*path)) {
    if (std::optional<ReducedPicture> picture = readers.file(*path)) return std::move(*picture);
  }
  if (isHttpUrl(text)) {
    if (std::optional<std::vector<std::uint8_t>> body = readers.get(std::string(text))) {
      if (std::optional<ReducedPicture> picture = tryDecode(*body, sizes, attempts)) {
        return std::move(*picture);
      }
    }
  }
  if (std::optional<ReducedPicture> picture = fromBase64(text, sizes, attempts)) {
    return std::move(*picture);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (std::optional<ReducedPicture> picture = tryDecode({bytes, text.size()}, sizes, attempts)) {
    return std::move(*picture);
  }
  if (!attempts.missingLibrary.empty()) throw ClipboardError(attempts.missingLibrary);
  throw ClipboardError("Cannot decode image from clipboard content");
}

ReducedPicture pictureFromClipboard(const Environment& env, const TargetSize* target,
                                    std::optional<FileIdentity>* fileRead, const TargetSize* shown) {
  Attempts attempts;
  const Sizes sizes{target, shown};
  {
    // Given up before the text is read: the picture's bytes and the text
    // are not both held.
    const PictureBytes image = clipboardReadImage(env);
    if (std::optional<ReducedPicture> picture = tryDecode(image.view(), sizes, attempts)) {
      return std::move(*picture);
    }
  }
  ClipboardTextReaders readers;
  readers.file = [fileRead, sizes](const std::string& path) {
    std::optional<ReducedPicture> picture = decodePictureFile(path, sizes);
    if (picture && fileRead) *fileRead = fileIdentity(path);
    return picture;
  };
  readers.get = [&env](const std::string& url) -> std::optional<std::vector<std::uint8_t>> {
    HttpResult response = httpClient(env).get(url);
    if (!response.ok) return std::nullopt;
    return std::move(response.body);
  };
  const PictureBytes bytes = clipboardReadText(env);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  // Nothing came because the owner hung: saying the clipboard is empty
  // would send the user looking in the wrong place.
  if (trimUnicodeSpace(text).empty() && attempts.missingLibrary.empty() &&
      clipboardOwnerDidNotAnswer(env)) {
    throw ClipboardError("Clipboard owner did not answer");
  }
  return pictureFromClipboardText(text, readers, std::move(attempts.missingLibrary), target, shown);
}

}  // namespace tovi
