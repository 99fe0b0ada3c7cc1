#include "io/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovi {

namespace {

// A descriptor in non-blocking mode (a terminal shared with another
// program can be) answers EAGAIN; wait until it can take more.
void waitReady(int fd, short events) {
  struct pollfd p {fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitReady(fd, POLLOUT);
        continue;
      }
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

int readAll(int fd, std::vector<std::uint8_t>& out) {
  std::size_t used = out.size();
  if (out.capacity() - used < 65536) out.reserve(used + 65536);
  for (;;) {
    if (out.capacity() == used) out.reserve(out.capacity() * 2);
    out.resize(out.capacity());
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      out.resize(used);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitReady(fd, POLLIN);
        continue;
      }
      return errno;
    }
    used += static_cast<std::size_t>(n);
    out.resize(used);
    if (n == 0) return 0;
  }
}

int readFile(const std::string& path, std::vector<std::uint8_t>& out, const char*& failedOp) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    failedOp = "open";
    return errno;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  failedOp = "read";
  return readAll(fd.get(), out);
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

}  // namespace tovi
