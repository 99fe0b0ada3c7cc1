/*
 * Turns clipboard text into a local path in one pass: pick the first line that is not a comment,
 * strip scheme and host, cut the query or fragment, then decode the escapes.
 */
#include "sources/file_uri.h"

#include "ascii/ascii_case.h"

namespace tovi {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first line that is not a comment, without its line end.
std::string_view firstUri(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line counts as the URI too, so it ends the search and the caller gets nothing.
    if (!line.starts_with('#')) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::optional<std::string> localFileOfUri(std::string_view text) {
  constexpr std::string_view scheme = "file://";
  std::string_view uri = firstUri(text);
  if (uri.size() < scheme.size() || !equalsIgnoringAsciiCase(uri.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  uri.remove_prefix(scheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && !equalsIgnoringAsciiCase(host, "localhost")) return std::nullopt;
  std::string_view path = uri.substr(slash);
  // Cut before decoding, so that an escaped %3F or %23 stays in the name: "/a%3Fb?x" gives "/a?b".
  path = path.substr(0, path.find_first_of("?#"));

  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded += path[i];
      continue;
    }
    // Both digits must lie inside the path; "%4" at its end gives -1 and is refused.
    const int high = i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
    const int low = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

}  // namespace tovi
