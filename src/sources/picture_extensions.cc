#include "sources/picture_extensions.h"

#include <algorithm>

namespace tovi {

namespace {

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view known) {
    if (known.size() != ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != known[i]) return false;
    }
    return true;
  });
}

}  // namespace

bool isPictureExtension(std::string_view ext) { return oneOf(pictureExtensions, ext); }

bool isListedPictureExtension(std::string_view ext) {
  return oneOf(pictureExtensions, ext) || oneOf(newerPictureExtensions, ext);
}

}  // namespace tovi
