#include "io/output_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovi {

OutputSink::OutputSink() : OutputSink(STDOUT_FILENO, "/dev/stdout") {}

OutputSink::OutputSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

int OutputSink::redirectTo(const std::string& path) {
  // A named pipe is opened for writing only, so that the open waits for its
  // reader. Opened for reading too, it would count as its own reader: the
  // text would sit in the pipe's buffer (blocking once that is full) and be
  // lost at exit, before a reader that comes later could see it.
  struct stat info {};
  const bool pipe = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  const int access = pipe ? O_WRONLY : O_RDWR;
  FileDescriptor file(::open(path.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return errno;
  file_ = std::move(file);
  fd_ = file_.get();
  name_ = path;
  return 0;
}

int OutputSink::write(std::string_view data) {
  if (!pending_.empty()) {
    std::string held;
    // Emptied before writing, so held text is not sent a second time after a failed write.
    held.swap(pending_);
    if (int err = writeAll(fd_, held)) return err;
  }
  return data.empty() ? 0 : writeAll(fd_, data);
}

// No put area is set, so single characters arrive here and runs in xsputn.
OutputSink::Buffer::int_type OutputSink::Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    sink_.pending_ += traits_type::to_char_type(c);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputSink::Buffer::xsputn(const char* s, std::streamsize n) {
  sink_.pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

}  // namespace tovi
