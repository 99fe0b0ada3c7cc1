// Frames made on threads of their own, so that the viewer's thread only
// reads keys and writes bytes. While the viewer shows a picture and waits
// for a key, the pictures next to it are read, decoded and drawn into
// memory ahead, so that a step to one of them only has to write it. A
// frame made ahead is the very frame a step would have made (the same
// function on the same file at the same terminal size), and it stands for
// the file only while the file's version (size, modification time,
// identity) is the one it was read at; otherwise the file is read again.
//
// The frame the viewer wants on screen now (want) is made on a thread too,
// its pieces handed over as they come (collect), so that a key acts at once
// even while that frame takes half a minute to draw: a step or a new window
// size wants another frame and the one under way is abandoned (its result
// kept for a step back when it fits), a quit leaves it. While a wanted
// frame is made, or the viewer draws one itself (DrawingTurn), no frame is
// started ahead, but one already under way goes on beside it. At most two
// frames are made at once, given up ones counted (each may take the whole
// memory budget): a wanted frame waits for one of them to end. When the
// viewer ends during a frame, the thread is left to finish it alone and
// its result is dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/file_identity.h"

namespace tovi {

class FramePreparer {
 public:
  // Where a frame goes, piece by piece, in order.
  using Write = std::function<void(std::string_view)>;
  // Writes the frame of files[index] for a terminal of termW x termH cells.
  using MakeFrame =
      std::function<void(const Write& write, std::size_t index, int termW, int termH)>;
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
  // that order, for this terminal size. Frames of other pictures, and of
  // other sizes, are let go.
  void prepare(std::size_t current, const std::vector<std::size_t>& neighbours, int termW,
               int termH);

  // The frame of files[index] for this size, when one was made (waiting for
  // it while it is being made) and the file is unchanged since.
  Frame take(std::size_t index, int termW, int termH);

  // The frame of files[index] (a regular file) for this size is wanted on
  // screen: the one made ahead, the one being made ahead once it is done,
  // or else one made now on a thread of its own. A frame wanted before and
  // not yet all collected is given up.
  void want(std::size_t index, int termW, int termH);
  // Readable when the wanted frame has bytes to collect.
  int wakeFd() const;
  // Appends the wanted frame's bytes that came since the last call (and
  // empties wakeFd); true once the whole frame has been collected.
  bool collect(std::string& out);
  // The wanted frame is no longer wanted (a pipe's picture is shown
  // instead, or the viewer ends); what it has not collected is dropped.
  void giveUpWanted();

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

  // Every frame made so far, or under way now, was made for settings no
  // longer in force (the terminal's cells changed size): none is handed
  // out or kept from now on.
  void forget();

  // The most the frames kept may hold together, in bytes.
  std::size_t byteLimit() const { return byteLimit_; }

  // How many frames the worker has made so far (for tests and benchmarks).
  std::size_t framesMade() const;

 private:
  struct Job {
    std::size_t index;
    int termW;
    int termH;
    std::uint64_t generation = 0;  // of the settings it is made with
    bool operator==(const Job&) const = default;
  };
  struct Prepared {
    int termW;
    int termH;
    FileVersion version;
    Frame frame;
  };

  // Everything the worker touches, shared with it.
  struct State {
    State(const std::vector<std::string>& list, MakeFrame maker);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    bool kept(std::size_t index) const;
    bool beingMade(const Job& job) const;
    void wakeViewer();
    void store(std::size_t index, Prepared prepared, std::size_t byteLimit);

    const std::vector<std::string> files;
    const MakeFrame make;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Job> jobs;  // still to make, first first
    std::map<std::size_t, Prepared> frames;
    std::vector<std::size_t> keepSet;
    std::vector<Job> making;  // under way, on any thread
    std::optional<Job> wanted;  // still to start on a front thread
    // The wanted frame's bytes not yet collected, while it is wanted.
    struct Delivery {
      Job job;
      std::uint64_t id = 0;
      std::string bytes;
      bool complete = false;
    };
    std::optional<Delivery> delivery;
    std::uint64_t deliveries = 0;
    int frontBusy = 0;  // wanted frames under way, given up ones too
    bool signalled = false;  // a byte sits in the wake pipe
    int wake[2] = {-1, -1};
    std::uint64_t generation = 0;  // forget() calls so far
    int viewerDrawing = 0;  // DrawingTurns alive
    bool stopping = false;
    std::size_t made = 0;
  };

  // The frame made for job, when it is there and still stands for its file.
  Frame madeFor(std::unique_lock<std::mutex>& lock, const Job& job);
  static void work(const std::shared_ptr<State>& state, std::size_t byteLimit);
  static void workFront(const std::shared_ptr<State>& state, std::size_t byteLimit);

  std::size_t byteLimit_;
  std::shared_ptr<State> state_;
  std::thread worker_;
  // Two for wanted frames: one may still be making a frame given up (a
  // drawing that takes minutes) while the other makes the next, when no
  // frame is under way ahead.
  std::thread front_[2];
  std::optional<bool> leftBusy_;  // what stop() found
};

}  // namespace tovi
