// Every picture format we read, in the one order their signatures are
// tried in, for sniffing, reading and decoding alike. A format is one file
// that defines its record (see format.h) and one row here.
#pragma once

#include <cstddef>

#include "sources/formats/format.h"

namespace tovi {

extern const Format pngFormat;
extern const Format jpegFormat;
extern const Format gifFormat;
extern const Format webpFormat;
extern const Format tiffFormat;
extern const Format bmpFormat;
extern const Format avifFormat;
extern const Format heifFormat;
extern const Format jxlFormat;
extern const Format svgFormat;
extern const Format qoiFormat;

// The signatures do not overlap, save that AVIF is a brand of HEIF: it
// comes first.
inline constexpr const Format* pictureFormats[] = {
    &pngFormat, &jpegFormat, &gifFormat, &webpFormat, &tiffFormat,
    &bmpFormat, &avifFormat, &heifFormat, &jxlFormat, &svgFormat, &qoiFormat,
};

// The format whose signature data starts with; null when none.
const Format* sniffFormat(Bytes data);

// Bytes that are enough to tell whether data may start with the signature
// of a format we read.
constexpr std::size_t signatureBytes = 12;

// The format whose signature `head` (at least signatureBytes bytes, or
// all there is) starts, or may start; null when none.
const Format* formatOfHead(Bytes head);

}  // namespace tovi
