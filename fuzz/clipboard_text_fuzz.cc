// The clipboard's text followed to a picture, on arbitrary text. No file
// is opened and nothing goes to the network: the file and URL readers here
// only check what they are asked for and answer from memory (a file named
// "fixture.png" holds one picture, any URL ending ".png" serves another).
// The outcome must be one the header documents: white space alone is
// "Clipboard is empty"; a file asked for is named by the whole trimmed
// text, has a picture extension and no NUL, and its picture wins; a URL
// asked for is the whole trimmed text and is http or https; otherwise the
// picture is what the base64 in the text or the text's own bytes decode
// to, and when neither decodes the error is "Cannot decode image from
// clipboard content" or a missing library's message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "sources/clipboard_source.h"
#include "sources/decode.h"
#include "sources/picture_extensions.h"
#include "support/fuzz_input.h"
#include "text/unicode_space.h"

namespace {

using tovi::Image;
using tovi::fuzzing::samePixels;

[[noreturn]] void finding() { std::abort(); }

Image filled(int w, int h, std::uint8_t seed) {
  Image image = Image::uninitialized(w, h);
  for (std::size_t i = 0; i < image.byteSize(); ++i) {
    image.data()[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : seed + 37 * i);
  }
  return image;
}

std::optional<Image> decoded(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  try {
    return tovi::decodeBytes(bytes);
  } catch (const tovi::DecodeError&) {
    return std::nullopt;
  }
}

bool lowerStartsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string trimmed(tovi::trimUnicodeSpace(raw));
  static const Image fileFixture = filled(3, 2, 11);
  static const Image urlFixture = filled(2, 5, 90);
  static const tovi::PngBytes urlPng = tovi::encodePng(urlFixture);

  bool fileGave = false, urlGave = false;
  tovi::ClipboardTextReaders readers;
  readers.file = [&](const std::string& path) -> std::optional<tovi::ReducedPicture> {
    if (path != trimmed || path.find('\0') != std::string::npos) finding();
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || !tovi::isPictureExtension(std::string_view(name).substr(dot))) finding();
    if (name != "fixture.png") return std::nullopt;
    fileGave = true;
    return tovi::ReducedPicture{fileFixture.clone(), fileFixture.width(), fileFixture.height()};
  };
  readers.get = [&](const std::string& url) -> std::optional<std::vector<std::uint8_t>> {
    if (url != trimmed || !(lowerStartsWith(url, "http:") || lowerStartsWith(url, "https:"))) finding();
    for (char c : url) {
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) finding();
    }
    if (fileGave) finding();  // a picture file ends the search
    if (!url.ends_with(".png")) return std::nullopt;
    urlGave = true;
    return std::vector<std::uint8_t>(urlPng.data(), urlPng.data() + urlPng.size());
  };

  std::optional<Image> result;
  std::string error;
  try {
    result = tovi::pictureFromClipboardText(raw, readers).image;
  } catch (const tovi::ClipboardError& e) {
    error = e.what();
  }

  if (trimmed.empty()) {
    if (error != "Clipboard is empty") finding();
    return 0;
  }
  if (fileGave) {
    if (!result || !samePixels(*result, fileFixture)) finding();
    return 0;
  }
  if (urlGave) {
    if (!result || !samePixels(*result, urlFixture)) finding();
    return 0;
  }
  // What the text itself can decode to.
  std::vector<Image> candidates;
  const std::size_t marker = trimmed.find(";base64,");
  const std::string_view b64 =
      marker == std::string::npos ? std::string_view(trimmed) : std::string_view(trimmed).substr(marker + 8);
  for (tovi::Base64Alphabet alphabet : {tovi::Base64Alphabet::standard, tovi::Base64Alphabet::urlSafe}) {
    if (const auto bytes = tovi::base64Decode(b64, alphabet)) {
      if (auto picture = decoded(*bytes)) candidates.push_back(std::move(*picture));
    }
  }
  if (auto picture = decoded({reinterpret_cast<const std::uint8_t*>(trimmed.data()), trimmed.size()})) {
    candidates.push_back(std::move(*picture));
  }
  if (result) {
    // The first candidate in the documented order.
    if (candidates.empty() || !samePixels(*result, candidates.front())) finding();
    return 0;
  }
  if (!candidates.empty()) finding();
  const bool missing = error.find(" needs ") != std::string::npos && error.ends_with(")");
  if (error != "Cannot decode image from clipboard content" && !missing) finding();
  return 0;
}
