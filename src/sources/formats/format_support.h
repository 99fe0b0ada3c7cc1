// What the decoders share beside the types of format.h: announcing a
// picture's size, matching a signature, wording a library's message, and
// loading a library when the first picture of its format arrives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "ascii/ascii_case.h"
#include "image/image.h"
#include "sources/formats/format.h"

namespace tovi {

// Every decoder calls this with the picture's full upright size as soon as
// its header is read (see DecodeRequest::target).
inline void announceSize(const TargetSize* target, std::int64_t width, std::int64_t height) {
  if (target != nullptr && *target) (void)(*target)(static_cast<int>(width), static_cast<int>(height));
}

// A picture decoded at its own size.
inline ReducedPicture wholePicture(Image image) {
  ReducedPicture result;
  result.width = image.width();
  result.height = image.height();
  result.image = std::move(image);
  return result;
}

// True when data starts with the bytes of magic (use ""sv literals for
// signatures holding NUL bytes).
inline bool startsWith(Bytes data, std::string_view magic) {
  return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

// The formats decoded by libraries loaded when the first picture of theirs
// arrives, so that runs without one pay nothing for it: without the library
// (or with one too old), decoding throws MissingLibraryError.
[[noreturn]] inline void missingLibrary(std::string_view format, std::string_view library,
                                        std::string_view package) {
  throw MissingLibraryError(std::string(format) + " needs " + std::string(library) +
                            " (Debian package " + std::string(package) + ")");
}

// The one Library (a record of a shared library's bound entry points, with
// `ready` telling that all were found), made the first time it is asked
// for and kept for the rest of the run; missingLibrary when not ready.
template <typename Library>
const Library& loadedLibrary(std::string_view format, std::string_view library,
                             std::string_view package) {
  static const Library lib;
  if (!lib.ready) missingLibrary(format, library, package);
  return lib;
}

// "<format>: <detail>" from a library's message, in our one-line lower-case
// form: "Not a JPEG file" becomes "jpeg: not a JPEG file", line breaks become
// spaces and a trailing full stop goes.
inline std::string libraryError(std::string_view format, std::string_view detail) {
  while (!detail.empty() &&
         (detail.back() == '.' || detail.back() == '\n' || detail.back() == ' ')) {
    detail.remove_suffix(1);
  }
  std::string text(format);
  text += ": ";
  const std::size_t start = text.size();
  text += detail;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  }
  const bool acronym = text.size() > start + 1 && text[start + 1] >= 'A' && text[start + 1] <= 'Z';
  if (text.size() > start && !acronym) text[start] = asciiLower(text[start]);
  return text;
}

}  // namespace tovi
