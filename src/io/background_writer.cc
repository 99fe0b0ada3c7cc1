/*
 * Passes text to a single writer thread through one string guarded by a mutex. send appends and
 * wakes run, which takes the whole string and writes it unlocked. close raises a flag and joins;
 * the joinable test lets the destructor call it again.
 */
#include "io/background_writer.h"

#include <utility>

namespace tovi {

BackgroundWriter::BackgroundWriter(Write write)
    : write_(std::move(write)), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() { close(); }

void BackgroundWriter::send(std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.append(text);
  }
  wake_.notify_one();
}

void BackgroundWriter::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWriter::run() {
  std::string writing;
  bool failed = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queued_.empty(); });
      if (queued_.empty()) return;  // closing, and all written
      // Swapping empties the queue under the lock, so a slow write_ does not hold up send.
      writing.swap(queued_);
    }
    // After a failure the loop still empties the queue, so it cannot grow without end and close
    // can return.
    if (!failed) {
      try {
        write_(writing);
      } catch (...) {
        failed = true;
      }
    }
    writing.clear();
  }
}

}  // namespace tovi
