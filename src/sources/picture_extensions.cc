/*
 * Matches a file-name extension, ignoring ASCII case, against either the short fixed list or the
 * space-separated lists carried by the format table.
 */
#include "sources/picture_extensions.h"

#include <algorithm>
#include <iterator>

#include "ascii/ascii_case.h"
#include "sources/formats/format_list.h"

namespace tovi {

namespace {

// Whether ext is one of a format's extensions, listed with spaces between.
bool amongFormatExtensions(std::string_view ext, std::string_view list) {
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    // With ".a .bc", space is 2 and ".a" is compared; for the last entry npos makes substr take
    // the rest.
    if (equalsIgnoringAsciiCase(ext, list.substr(0, space))) return true;
    // Without this stop, npos + 1 would wrap to 0 and the loop would never end.
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

bool isPictureExtension(std::string_view ext) {
  return std::any_of(pictureExtensions.begin(), pictureExtensions.end(),
                     [&](std::string_view known) { return equalsIgnoringAsciiCase(ext, known); });
}

bool isListedPictureExtension(std::string_view ext) {
  return std::any_of(std::begin(pictureFormats), std::end(pictureFormats),
                     [&](const Format* format) { return amongFormatExtensions(ext, format->extensions); });
}

}  // namespace tovi
