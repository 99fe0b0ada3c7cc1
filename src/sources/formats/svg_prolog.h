// Telling an SVG document from any other text by its start: after an
// optional UTF-8 byte order mark, white space, the XML declaration,
// comments, processing instructions and a document type declaration, the
// root element must be <svg> (with or without a namespace prefix). A
// compressed document (.svgz) is the same text inside gzip.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sources/formats/format.h"

namespace tovi {

enum class SvgProlog {
  svg,         // the root element is svg
  notSvg,      // something else comes first, or the root is another element
  incomplete,  // the text ends before the root element's name
};

SvgProlog svgProlog(std::string_view text);

// True when data starts with the gzip signature.
bool isGzip(Bytes data);

// Up to `limit` bytes of the text a gzip stream holds, as far as the data
// given allows: what was inflated before any damage. `intact` (if given)
// tells whether the stream was whole and sound up to where it stopped.
std::string inflatedStart(Bytes gzip, std::size_t limit, bool* intact = nullptr);

// How many bytes of text a gzip stream holds, counted up to `limit` (then
// limit) without keeping them; `intact` as above.
std::size_t inflatedSize(Bytes gzip, std::size_t limit, bool* intact = nullptr);

// The prolog of data, inflated first when it is gzip.
SvgProlog svgPrologOf(Bytes data);

// Whether the first bytes of some data may start an SVG document: gzip, or
// markup (after a byte order mark and white space) that the rest may show
// to be SVG. Empty or blank data is not.
bool mayStartSvg(Bytes head);

}  // namespace tovi
