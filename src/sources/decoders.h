// One decoder per format, each in its own decode_<format>.cc. A decoder is
// only called on data its sniff accepted; it throws DecodeError naming its
// format on anything it cannot read, and returns 8-bit non-premultiplied
// RGBA with every byte written.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "image/image.h"
#include "sources/decode.h"

namespace tovi {

using Bytes = std::span<const std::uint8_t>;

// Every decoder that takes a target calls it (when given) with the
// picture's full upright size as soon as its header is read, before any
// pixels are allocated: a caller that cannot show a picture of that size
// refuses it there by throwing, instead of after decoding it.
inline void announceSize(const TargetSize* target, std::int64_t width, std::int64_t height) {
  if (target != nullptr && *target) (void)(*target)(static_cast<int>(width), static_cast<int>(height));
}

bool sniffPng(Bytes data);
Image decodePng(Bytes data, const TargetSize* target = nullptr);

bool sniffJpeg(Bytes data);
// Applies the EXIF orientation of the first APP1 segment.
Image decodeJpeg(Bytes data);
// The same, reduced by a power of two for a target size (see
// decodeFileForSize); width and height receive the full upright size.
Image decodeJpegForSize(Bytes data, const TargetSize& target, int& width, int& height,
                        DecodeObserver* observer = nullptr);

bool sniffGif(Bytes data);
Image decodeGif(Bytes data, const TargetSize* target = nullptr);

bool sniffBmp(Bytes data);
Image decodeBmp(Bytes data, const TargetSize* target = nullptr);

bool sniffTiff(Bytes data);
Image decodeTiff(Bytes data, const TargetSize* target = nullptr);

bool sniffWebp(Bytes data);
Image decodeWebp(Bytes data);
// The same, a still picture much larger than the target brought down in
// the decoder (see decodeBytesForSize); width and height receive its size.
Image decodeWebpForSize(Bytes data, const TargetSize* target, int& width, int& height);

// The formats below are decoded by libraries loaded when the first picture
// of theirs arrives, so that runs without one pay nothing for it; without
// the library (or with one too old), decoding throws MissingLibraryError.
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

// AVIF through libavif: the primary picture (the first frame of a
// sequence), turned upright by its irot and imir properties.
bool sniffAvif(Bytes data);
Image decodeAvif(Bytes data, const TargetSize* target = nullptr);

// HEIF (HEIC and other brands) through libheif: the primary picture, its
// transformations applied.
bool sniffHeif(Bytes data);
Image decodeHeif(Bytes data, const TargetSize* target = nullptr);

// JPEG XL, bare codestream or container, through libjxl: the first frame,
// turned upright by its orientation.
bool sniffJxl(Bytes data);
Image decodeJxl(Bytes data, const TargetSize* target = nullptr);

// SVG, plain or gzip-compressed, through librsvg. It is drawn at the size
// target asks for given its own size (or at its own size when the target is
// 0 x 0 or absent), keeping its aspect ratio; width and height receive its
// own size. Nothing it refers to outside itself is loaded.
bool sniffSvg(Bytes data);
Image decodeSvg(Bytes data, const TargetSize* target, int& width, int& height);

// True when data starts with the bytes of magic (use ""sv literals for
// signatures holding NUL bytes).
inline bool startsWith(Bytes data, std::string_view magic) {
  return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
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
  if (text.size() > start && !acronym && text[start] >= 'A' && text[start] <= 'Z') {
    text[start] = static_cast<char>(text[start] - 'A' + 'a');
  }
  return text;
}

}  // namespace tovi
