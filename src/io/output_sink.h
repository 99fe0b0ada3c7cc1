// Where everything the program shows goes: standard output, or the file
// --output names for text renderings. One sink is made in main and handed
// down; pictures, info screens, the viewer's frames and the help screens
// are built in memory and written through it, in order.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "io/file_io.h"

namespace tovi {

class OutputSink {
 public:
  // Standard output, named "/dev/stdout" in messages.
  OutputSink();
  // A descriptor the caller keeps open (a pipe in a test), named `name`.
  OutputSink(int fd, std::string name);
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // From now on, writes go to the file at path, created (mode 0666 less
  // the umask) or truncated; a named pipe is opened for writing only, and
  // the call waits until the pipe has a reader. Returns 0 or the errno of
  // open; on failure the sink is unchanged.
  int redirectTo(const std::string& path);

  // Text that comes in pieces (a help screen) is held until the next write
  // or flush, so that it leaves in one write and in order.
  void append(std::string_view text) { pending_ += text; }
  // Writes what is held, then data, every byte. Returns 0 or the errno of
  // the failed write: callers word the message (or ignore it, for
  // decoration on a terminal that went away).
  int write(std::string_view data);
  int flush() { return write({}); }

  // The same as append, for code written against a stream.
  std::ostream& stream() { return stream_; }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputSink& sink) : sink_(sink) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    OutputSink& sink_;
  };

  int fd_;
  std::string name_;
  FileDescriptor file_;  // the --output file once redirected
  std::string pending_;
  Buffer buffer_{*this};
  std::ostream stream_{&buffer_};
};

}  // namespace tovi
