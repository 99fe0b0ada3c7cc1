// What an OutputSink wrote, caught in a temporary file and read back.
#pragma once

#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "io/output_sink.h"

namespace tovi {

// Lends out a sink on an unnamed temporary file's descriptor; text() rereads that file from offset
// 0 on each call, until end of file or a read error.
class CapturedSink {
 public:
  CapturedSink() : file_(tmpfile()), sink_(fileno(file_), "capture") {}
  ~CapturedSink() { fclose(file_); }
  CapturedSink(const CapturedSink&) = delete;
  CapturedSink& operator=(const CapturedSink&) = delete;
  OutputSink& sink() { return sink_; }
  std::string text() {
    std::string out;
    char buffer[65536];
    for (off_t at = 0;;) {
      // pread leaves the descriptor's offset, which the sink shares, where it was.
      const ssize_t got = pread(fileno(file_), buffer, sizeof buffer, at);
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  // Declared before sink_, whose initialiser needs its descriptor.
  FILE* file_;
  OutputSink sink_;
};

}  // namespace tovi
