// The one directory test the sources and the viewer share.
#pragma once

#include <string>

namespace tovi {

// True exactly when path names an existing directory (symbolic links
// followed). err receives the errno of a failed query other than a missing
// path, else 0.
bool pathExists(const std::string& path, int* err = nullptr);

}  // namespace tovi
