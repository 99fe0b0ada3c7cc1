// Which file a name or a descriptor stands for: its device and inode, so
// that a hard link, a symbolic link or /dev/stdin compare equal to the file
// they lead to.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tovi {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Nothing when the descriptor or the path (symbolic links followed) cannot
// be looked at, which includes a path that does not exist yet.
std::optional<FileIdentity> fileIdentity(int fd);
std::optional<FileIdentity> fileIdentity(const std::string& path);

// A file's content as far as its status tells: the same file, of the same
// size, last written at the same moment. Anything kept from reading it
// earlier may stand for it while its version is unchanged.
struct FileVersion {
  FileIdentity identity;
  long long size = 0;
  long long modifiedNs = 0;  // modification time, nanoseconds since the epoch
  bool regular = false;      // a regular file, not a pipe or a device

  bool operator==(const FileVersion&) const = default;
};

// Nothing when the path (symbolic links followed) cannot be looked at.
std::optional<FileVersion> fileVersion(const std::string& path);

}  // namespace tovi
