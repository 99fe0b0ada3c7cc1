/*
 * Decides from the first bytes whether data is an SVG document, and measures or extracts the text
 * inside gzip data. svgProlog is the core: it steps over prolog items until it meets the root
 * element, answering incomplete when the text runs out first. svgPrologOf feeds it either the
 * plain bytes or a bounded inflated start, while mayStartSvg is the cheaper test that accepts gzip
 * without inflating it. The two inflating functions each own a zlib stream for the length of one
 * call, so nothing is shared between calls.
 */
#include "sources/formats/svg_prolog.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "sources/formats/format_support.h"

namespace tovi {

namespace {

constexpr uInt scratchBytes = 64 * 1024;

}  // namespace

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a markup declaration that starts at `at` ("<!DOCTYPE ...>") ends,
// past its internal subset and quoted strings; npos when the text ends
// first.
std::size_t declarationEnd(std::string_view text, std::size_t at) {
  // In <!DOCTYPE svg [<!ENTITY a "]>">]>, the quoted ]> is skipped, the next > is passed over at
  // depth 1, and the last one ends the declaration at depth 0.
  int depth = 0;
  char quote = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

SvgProlog svgProlog(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t at = 0;
  // Each pass skips one prolog item and moves at past its end, or returns.
  for (;;) {
    while (at < text.size() && isSpace(text[at])) ++at;
    if (at == text.size()) return SvgProlog::incomplete;
    if (text[at] != '<') return SvgProlog::notSvg;
    const std::string_view rest = text.substr(at);
    std::size_t end = std::string_view::npos;
    // Needed for "<!-", which the DOCTYPE test below would reject although a comment may be
    // starting.
    if (rest.size() < 4 && std::string_view("<!--").starts_with(rest)) {
      return SvgProlog::incomplete;
    }
    if (rest.starts_with("<?")) {
      end = text.find("?>", at + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (rest.starts_with("<!--")) {
      // The search starts after the opening four characters, so the dashes of "<!-->" cannot also
      // close the comment.
      end = text.find("-->", at + 4);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<!")) {
      if (rest.size() < 9) {
        return std::string_view("<!DOCTYPE").starts_with(rest) ? SvgProlog::incomplete
                                                               : SvgProlog::notSvg;
      }
      if (!rest.starts_with("<!DOCTYPE")) return SvgProlog::notSvg;
      end = declarationEnd(text, at + 9);
    } else {
      // The root element: its name runs to white space, '>' or '/'.
      std::size_t nameEnd = at + 1;
      while (nameEnd < text.size() && !isSpace(text[nameEnd]) && text[nameEnd] != '>' &&
             text[nameEnd] != '/') {
        ++nameEnd;
      }
      // A name that touches the end of the text may go on: "<svg" could still become "<svgfoo".
      if (nameEnd == text.size()) return SvgProlog::incomplete;
      std::string_view name = text.substr(at + 1, nameEnd - at - 1);
      // Any prefix is dropped unchecked, so "x:svg" counts as svg.
      if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
      }
      return name == "svg" ? SvgProlog::svg : SvgProlog::notSvg;
    }
    if (end == std::string_view::npos) return SvgProlog::incomplete;
    at = end;
  }
}

bool isGzip(Bytes data) { return startsWith(data, "\x1f\x8b\x08"); }

std::string inflatedStart(Bytes gzip, std::size_t limit, bool* intact) {
  // Set first, so that a failed inflateInit2 also reports false.
  if (intact) *intact = false;
  z_stream stream{};
  // 16 + the largest window: a gzip header and trailer around deflate data.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = const_cast<Bytef*>(gzip.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(gzip.size(), UINT32_MAX));
  // The text grows as it is inflated, from a guess of four times the data.
  std::string out;
  int status = Z_OK;
  while (status == Z_OK && out.size() < limit) {
    const std::size_t produced = out.size();
    // For 1000 bytes of gzip the buffer grows to 4096, 8192, 16384 and so on, capped at limit.
    const std::size_t grown =
        std::min(limit, std::max<std::size_t>({produced * 2, gzip.size() * 4, 4096}));
    out.resize(grown);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(grown - produced, UINT32_MAX));
    const uInt room = stream.avail_out;
    status = inflate(&stream, Z_SYNC_FLUSH);
    // Cut back to what was really written, because the next round appends at out.size().
    out.resize(produced + (room - stream.avail_out));
    if (stream.avail_out > 0) break;           // the data ends (or the stream did)
    if (status == Z_BUF_ERROR) status = Z_OK;  // only out of room
  }
  inflateEnd(&stream);
  // Data that merely ends early still counts as intact; corrupt data does not.
  if (intact) *intact = status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
  return out;
}

std::size_t inflatedSize(Bytes gzip, std::size_t limit, bool* intact) {
  if (intact) *intact = false;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return 0;
  stream.next_in = const_cast<Bytef*>(gzip.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(gzip.size(), UINT32_MAX));
  const auto scratch = std::make_unique_for_overwrite<Bytef[]>(scratchBytes);
  std::size_t size = 0;
  int status = Z_OK;
  while (status == Z_OK && size < limit) {
    stream.next_out = scratch.get();
    stream.avail_out = scratchBytes;
    status = inflate(&stream, Z_NO_FLUSH);
    size += scratchBytes - stream.avail_out;
    // Input used up with the buffer full is no reason to stop, as zlib may still hold output.
    if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)) {
      break;  // the data ends before the stream does
    }
  }
  inflateEnd(&stream);
  if (intact) *intact = status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
  // The last round can overshoot: with a limit of 100000, two full buffers make 131072, and 100000
  // is returned.
  return std::min(size, limit);
}

SvgProlog svgPrologOf(Bytes data) {
  if (isGzip(data)) {
    // The prolog of any real document is well inside its first 64 KiB.
    const std::string text = inflatedStart(data, 64 * 1024);
    const SvgProlog verdict = svgProlog(text);
    // A full 64 KiB without a root element is final; a shorter text stays incomplete, since more
    // data could settle it.
    return verdict == SvgProlog::incomplete && text.size() == 64 * 1024 ? SvgProlog::notSvg
                                                                         : verdict;
  }
  return svgProlog({reinterpret_cast<const char*>(data.data()), data.size()});
}

bool mayStartSvg(Bytes head) {
  if (isGzip(head)) return true;
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t mark = text.find_first_not_of(" \t\r\n", start);
  // Blank data needs its own test, because svgProlog calls it incomplete, which otherwise passes
  // here.
  return mark != std::string_view::npos && text[mark] == '<' && svgProlog(text) != SvgProlog::notSvg;
}

}  // namespace tovi
