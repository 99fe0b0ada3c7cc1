// Drawing that no document can make endless: the drawing runs in a process
// of its own, forked for it, whose memory and processor time are limited by
// the kernel, and which hands its pixels back through pages it shares with
// us. A drawing library's own limits are too weak for that: a small
// document can chain thousands of filters, each as large as the picture,
// or lay out a text of a million characters, and take gigabytes or
// minutes. The library is called from one thread at a time (see
// lockDrawingLibrary), so that no other thread holds one of its locks when
// the process is forked; it is free for another thread while the drawing
// process works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tovi {

// Pages shared with the drawing process, zeroed: the canvas it draws into.
class SharedCanvas {
 public:
  // Throws std::bad_alloc when the pages cannot be had.
  explicit SharedCanvas(std::size_t bytes);
  ~SharedCanvas();
  SharedCanvas(const SharedCanvas&) = delete;
  SharedCanvas& operator=(const SharedCanvas&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// Processor time a drawing may take: a large legitimate document (900 KB
// of paths, or a page of text) draws in about a second.
inline constexpr int drawingSeconds = 10;
// Time on the clock after which a drawing process that has not finished is
// ended all the same: one that waits for nothing forever (a lock) spends
// no processor time.
inline constexpr int drawingClockSeconds = 60;

struct DrawingOutcome {
  enum class Kind {
    drawn,       // the canvas holds the drawing
    failed,      // the drawing library said why: `message`
    outOfTime,   // past drawingSeconds of processor time, or the clock's limit
    outOfMemory  // past the memory it was allowed (or died of something else)
  };
  Kind kind = Kind::drawn;
  std::string message;
};

// Calls `draw` in a forked process that may allocate `memoryBytes` more than
// this one has at the moment (private, writable memory) and use
// drawingSeconds of processor time; its standard streams go nowhere.
// `draw` returns an empty text when it has drawn, else the library's
// reason. Where the process cannot be forked, or in a build under
// ThreadSanitizer (which cannot follow a forked process that starts
// threads), `draw` runs here, unbounded; under AddressSanitizer only its
// time is bounded. `library` (see lockDrawingLibrary) is held when called and
// on return; it is let go while the drawing process works.
DrawingOutcome drawBounded(const std::function<std::string()>& draw, std::size_t memoryBytes,
                           std::unique_lock<std::mutex>& library);

// Held while the drawing library is used at all, by any thread.
std::unique_lock<std::mutex> lockDrawingLibrary();

}  // namespace tovi
