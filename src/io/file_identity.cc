/*
 * Reads identity and version from a single stat call each, so the fields of one FileVersion
 * describe the same moment.
 */
#include "io/file_identity.h"

#include <sys/stat.h>

namespace tovi {

namespace {

FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

}  // namespace

std::optional<FileIdentity> fileIdentity(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identityOf(info);
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

std::optional<FileVersion> fileVersion(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileVersion version;
  version.identity = identityOf(info);
  version.size = static_cast<long long>(info.st_size);
  // Seconds and nanoseconds become one number, 2 s and 5 ns giving 2000000005, so that writes
  // within the same second can still be told apart.
  version.modifiedNs =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  version.regular = S_ISREG(info.st_mode);
  return version;
}

}  // namespace tovi
