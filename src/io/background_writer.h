// Writes on a thread of its own, so the thread that produces the output
// goes on working while the reader (a terminal over a pty) drains what came
// before. Everything queued while a write is in progress goes out in the
// next single write.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tovi {

class BackgroundWriter {
 public:
  using Write = std::function<void(std::string_view)>;

  // `write` is called on the writer thread only, one call at a time. If it
  // throws, the rest of the output is dropped.
  explicit BackgroundWriter(Write write);
  // Writes what is queued and joins.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Queues a copy of the text.
  void send(std::string_view text);
  // Returns once everything queued has been written. Nothing may be sent
  // after it.
  void close();

 private:
  void run();

  Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string queued_;
  bool closing_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace tovi
