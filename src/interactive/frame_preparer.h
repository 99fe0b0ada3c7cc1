// Frames made ahead on a second thread: while the viewer shows a picture
// and waits for a key, the pictures next to it are read, decoded and drawn
// into memory, so that a step to one of them only has to write it. A frame
// made ahead is the very frame a step would have made (the same function on
// the same file at the same terminal size), and it stands for the file only
// while the file's version (size, modification time, identity) is the one
// it was read at; otherwise the file is read again.
//
// The viewer never waits for a frame it did not ask for: a key or a new
// window size is handled at once, even while a picture next door takes
// half a minute to draw. While the viewer draws a frame itself it holds the
// worker off (DrawingTurn), so that no frame is started meanwhile, but a
// frame already under way goes on beside it: at most two frames are ever
// made at once. When the viewer ends during a frame, the worker is left to
// finish it alone and its result is dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/file_identity.h"

namespace tovi {

class FramePreparer {
 public:
  // Appends the frame of files[index] for a terminal of termW x termH cells.
  using MakeFrame =
      std::function<void(std::string& out, std::size_t index, int termW, int termH)>;
  using Frame = std::shared_ptr<const std::string>;

  // Frames are kept while their bytes together stay within byteLimit. The
  // list is copied: a worker left to finish a frame may outlive the caller's.
  FramePreparer(const std::vector<std::string>& files, MakeFrame make, std::size_t byteLimit);
  // Stops the worker: no frame is started from now on. True when one is
  // still under way; the destructor then leaves the worker to end after it,
  // and the caller must end the process without the exit-time cleanup of
  // the libraries (which that frame may still be using).
  bool stop();
  // Stops the worker and waits for it, unless stop() found it in the middle
  // of a frame: that worker is left to end after it, touching nothing but
  // its own state and what `make` holds.
  ~FramePreparer();
  FramePreparer(const FramePreparer&) = delete;
  FramePreparer& operator=(const FramePreparer&) = delete;

  // The picture `current` is on screen: make the frames of `neighbours`, in
  // that order, for this terminal size. Frames of other pictures are let go.
  void prepare(std::size_t current, const std::vector<std::size_t>& neighbours, int termW,
               int termH);

  // The frame of files[index] for this size, when one was made (waiting for
  // it while it is being made) and the file is unchanged since. The wait
  // ends early, with nothing and *interrupted set, as soon as interruptFd
  // (the keyboard) has something to read, which is left there.
  Frame take(std::size_t index, int termW, int termH, int interruptFd = -1,
             bool* interrupted = nullptr);

  // A frame the viewer drew itself from a file of this version, kept for
  // stepping back to it.
  void keep(std::size_t index, int termW, int termH, const FileVersion& version, std::string frame);

  // While one lives, no frame is started; one under way goes on.
  class DrawingTurn {
   public:
    explicit DrawingTurn(FramePreparer& preparer);
    ~DrawingTurn();
    DrawingTurn(const DrawingTurn&) = delete;
    DrawingTurn& operator=(const DrawingTurn&) = delete;

   private:
    FramePreparer& preparer_;
  };

  // The most the frames kept may hold together, in bytes.
  std::size_t byteLimit() const { return byteLimit_; }

  // How many frames the worker has made so far (for tests and benchmarks).
  std::size_t framesMade() const;

 private:
  struct Job {
    std::size_t index;
    int termW;
    int termH;
  };
  struct Prepared {
    int termW;
    int termH;
    FileVersion version;
    Frame frame;
  };

  // Everything the worker touches, shared with it.
  struct State {
    State(const std::vector<std::string>& list, MakeFrame maker) : files(list), make(std::move(maker)) {}
    bool wanted(std::size_t index) const;
    void store(std::size_t index, Prepared prepared, std::size_t byteLimit);

    const std::vector<std::string> files;
    const MakeFrame make;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Job> jobs;  // still to make, first first
    std::map<std::size_t, Prepared> frames;
    std::vector<std::size_t> keepSet;
    std::optional<Job> making;
    int viewerDrawing = 0;  // DrawingTurns alive
    bool stopping = false;
    std::size_t made = 0;
  };

  static void work(const std::shared_ptr<State>& state, std::size_t byteLimit);

  std::size_t byteLimit_;
  std::shared_ptr<State> state_;
  std::thread worker_;
  std::optional<bool> leftBusy_;  // what stop() found
};

}  // namespace tovi
