// file:// URIs, as file managers put them on the clipboard (the
// text/uri-list type: one URI a line, lines starting with # are comments).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovi {

// The local path the first URI of `text` names: "file://" (any case), then
// an empty host or "localhost", then an absolute path whose %XX escapes are
// decoded; a query or fragment is left off. Nothing for any other text, for
// another host (a file on another machine is not ours to open), or for a
// malformed escape or a path holding NUL.
std::optional<std::string> localFileOfUri(std::string_view text);

}  // namespace tovi
