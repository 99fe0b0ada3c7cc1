// Whole-buffer writes on file descriptors that survive short writes and
// EINTR/EAGAIN, and an owner that closes a descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// A descriptor in non-blocking mode (a terminal or pipe shared with another
// program can be) answers EAGAIN; this waits until it is ready for `events`
// (POLLIN, POLLOUT).
void waitReady(int fd, short events);

// Writes every byte; returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view data);

// Owns a file descriptor and closes it on every way out; close errors are
// ignored, as nothing useful can be done about them at that point.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tovi
