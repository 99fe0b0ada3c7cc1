/*
 * Builds the list of pictures to page through, with the path helpers around it. For a directory,
 * buildFileList reads the entries, drops directories and names without a picture extension, sorts
 * the rest and turns each into a cleaned path. A failure to open or read it comes back as text in
 * the listing, with no files. Both path cleaners share one walk and differ in the test that lets a
 * ".." cancel the name before it.
 */
#include "interactive/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "errors/error_text.h"
#include "io/path_exists.h"
#include "sources/picture_extensions.h"

namespace tovi {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry's own type: a symbolic link is not followed. File systems that
// do not fill d_type get an lstat.
bool isDirectoryEntry(DIR* dir, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat st {};
  // Looked up relative to the open directory, so the path to it is not needed. An entry whose
  // lstat fails counts as no directory and stays a candidate.
  if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace

bool hasImageExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  return isListedPictureExtension(ext);
}

namespace {

// cleanPath's walk; a "name/.." pair goes only where removesParent says so
// of the path up to and including name.
template <typename RemovesParent>
std::string cleanPathWhere(std::string_view path, const RemovesParent& removesParent) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  // The path kept so far: at the ".." of "/a/b/../c" the test sees "/a/b".
  const auto joined = [&] {
    std::string out;
    for (const std::string_view part : parts) {
      if (rooted || !out.empty()) out += '/';
      out += part;
    }
    return out;
  };
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) {
        if (!rooted) parts.push_back(part);  // above the start of a relative path; "/.." is "/"
      } else if (parts.back() != ".." && removesParent(joined())) {
        parts.pop_back();
      } else {
        // With b a symbolic link, cleanPathOnDisk leaves "a/b/../../c" whole, while cleanPath
        // makes it "c".
        parts.push_back(part);  // after a ".." that stays, or one that stays itself
      }
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return rooted ? "/" : ".";
  return joined();
}

}  // namespace

std::string cleanPath(std::string_view path) {
  return cleanPathWhere(path, [](const std::string&) { return true; });
}

std::string cleanPathOnDisk(std::string_view path) {
  return cleanPathWhere(path, [](const std::string& upTo) {
    struct stat st {};
    // A name that cannot be examined, such as a missing one, keeps its pair too.
    return ::lstat(upTo.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  });
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Separators alone are trimmed to one by now; cutting after it would leave an empty name.
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

FileListing buildFileList(const std::vector<std::string>& args) {
  FileListing listing;
  if (args.size() != 1 || !pathExists(args.front())) {
    listing.files = args;
    return listing;
  }
  const std::string& dirPath = args.front();
  listing.fromDirectory = true;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(dirPath.c_str()));
  if (!dir) {
    listing.error = "open " + dirPath + ": " + errnoText(errno);
    return listing;
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        listing.error = "readdirent " + dirPath + ": " + errnoText(errno);
        return listing;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (isDirectoryEntry(dir.get(), entry)) continue;
    // Copied, since name points into an entry that the next readdir may overwrite.
    if (hasImageExtension(name)) names.emplace_back(name);
  }
  // std::string compares as unsigned bytes: "Z.png" before "a.png".
  std::sort(names.begin(), names.end());
  listing.files.reserve(names.size());
  for (const std::string& name : names) {
    // A directory given as "pics/" makes "pics//a.png" here, cleaned to "pics/a.png".
    listing.files.push_back(cleanPathOnDisk(dirPath + "/" + name));
  }
  return listing;
}

}  // namespace tovi
