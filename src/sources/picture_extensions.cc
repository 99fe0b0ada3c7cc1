#include "sources/picture_extensions.h"

#include <algorithm>

namespace tovi {

bool isPictureExtension(std::string_view ext) {
  return std::any_of(pictureExtensions.begin(), pictureExtensions.end(), [&](std::string_view known) {
    if (known.size() != ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != known[i]) return false;
    }
    return true;
  });
}

}  // namespace tovi
