/*
 * Asks stat for a directory: an existing file of another kind gives false with err 0.
 */
#include "io/path_exists.h"

#include <sys/stat.h>

#include <cerrno>

namespace tovi {

bool pathExists(const std::string& path, int* err) {
  struct stat st {};
  if (err) *err = 0;
  if (::stat(path.c_str(), &st) != 0) {
    if (err && errno != ENOENT) *err = errno;
    return false;
  }
  return S_ISDIR(st.st_mode);
}

}  // namespace tovi
