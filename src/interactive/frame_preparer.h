// Frames made ahead on a second thread: while the viewer shows a picture
// and waits for a key, the pictures next to it are read, decoded and drawn
// into memory, so that a step to one of them only has to write it. A frame
// made ahead is the very frame a step would have made (the same function on
// the same file at the same terminal size), and it stands for the file only
// while the file's version (size, modification time, identity) is the one
// it was read at; otherwise the file is read again.
//
// Drawing takes memory within one budget, so only one frame is ever being
// made at a time: the viewer holds the worker off (DrawingTurn) while it
// draws a frame itself, waiting for a frame being made to be finished first.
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

  // Frames are kept while their bytes together stay within byteLimit.
  FramePreparer(const std::vector<std::string>& files, MakeFrame make, std::size_t byteLimit);
  // Waits for a frame being made, then ends the worker.
  ~FramePreparer();
  FramePreparer(const FramePreparer&) = delete;
  FramePreparer& operator=(const FramePreparer&) = delete;

  // The picture `current` is on screen: make the frames of `neighbours`, in
  // that order, for this terminal size. Frames of other pictures are let go.
  void prepare(std::size_t current, const std::vector<std::size_t>& neighbours, int termW,
               int termH);

  // The frame of files[index] for this size, when one was made (waiting for
  // it while it is being made) and the file is unchanged since.
  Frame take(std::size_t index, int termW, int termH);

  // A frame the viewer drew itself from a file of this version, kept for
  // stepping back to it.
  void keep(std::size_t index, int termW, int termH, const FileVersion& version, std::string frame);

  // While one lives, no frame is being made: it waits for one under way.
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

  void work();
  bool wanted(std::size_t index) const;
  void store(std::size_t index, Prepared prepared);

  const std::vector<std::string>& files_;
  MakeFrame make_;
  std::size_t byteLimit_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Job> jobs_;  // still to make, first first
  std::map<std::size_t, Prepared> frames_;
  std::vector<std::size_t> keepSet_;
  std::optional<Job> making_;
  bool viewerDrawing_ = false;
  bool stopping_ = false;
  std::size_t made_ = 0;
  std::thread worker_;
};

}  // namespace tovi
