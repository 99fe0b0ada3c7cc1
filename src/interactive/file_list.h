// The pictures the viewer pages through: the paths named on the command
// line, or the pictures of the one directory named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovi {

struct FileListing {
  std::vector<std::string> files;
  // The files were found by listing a directory, not named one by one.
  bool fromDirectory = false;
  // Why the directory could not be read ("open DIR: permission denied");
  // empty when it could. The text holds the directory's name as given.
  std::string error;
};

// Zero or several arguments: exactly those paths, in their order. One
// argument that names a directory: its entries in byte order of their names,
// keeping those that are not directories themselves (a symbolic link is
// kept, whatever it points to) and whose extension, lower-cased, is one of
// .jpg .jpeg .png .gif .bmp .webp .avif .heic .heif .jxl .svg .svgz, each
// named by the directory's path and its name, joined and cleaned by
// cleanPathOnDisk. Any other single argument: itself.
FileListing buildFileList(const std::vector<std::string>& args);

// True when the name's extension (from its last "." on, so ".png" is all
// extension) is one of the picture extensions above, in any case.
bool hasImageExtension(std::string_view name);

// The shortest lexically equal path: doubled separators collapsed, "."
// elements removed, "name/.." pairs removed, a trailing "/" dropped; "." for
// an empty result.
std::string cleanPath(std::string_view path);

// The same walk, but a "name/.." pair is removed only where name is a
// directory itself: past a symbolic link, ".." leads to the parent of the
// link's target, which the text cannot tell, so the pair stays for the
// system to resolve. The directory's pictures are named this way.
std::string cleanPathOnDisk(std::string_view path);

// The last element of a path, trailing separators ignored; "/" for a path of
// separators only, "." for an empty one.
std::string baseName(std::string_view path);

}  // namespace tovi
