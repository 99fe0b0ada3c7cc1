/*
 * Runs one worker thread that makes frames from a job list and keeps them in a map, from which the
 * viewer's thread takes them. One mutex guards the jobs, the frames, the keep set and the flags,
 * and one condition variable carries the wake-ups both ways. The worker reads and draws with the
 * mutex released; making_ marks that stretch, and take() and DrawingTurn wait on it.
 */
#include "interactive/frame_preparer.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <utility>

namespace tovi {

FramePreparer::FramePreparer(const std::vector<std::string>& files, MakeFrame make,
                             std::size_t byteLimit)
    : files_(files), make_(std::move(make)), byteLimit_(byteLimit) {
  // Started in the body, when the mutex, the job list and the flags that work() uses at once are
  // all constructed.
  worker_ = std::thread([this] { work(); });
}

FramePreparer::~FramePreparer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  worker_.join();
}

void FramePreparer::prepare(std::size_t current, const std::vector<std::size_t>& neighbours,
                            int termW, int termH) {
  {
    const std::lock_guard lock(mutex_);
    keepSet_ = neighbours;
    // The current picture gets no job, but stays in the set so that its frame survives a step to a
    // neighbour.
    keepSet_.push_back(current);
    for (auto it = frames_.begin(); it != frames_.end();) {
      it = wanted(it->first) ? std::next(it) : frames_.erase(it);
    }
    jobs_.clear();
    for (const std::size_t index : neighbours) jobs_.push_back({index, termW, termH});
  }
  changed_.notify_all();
}

FramePreparer::Frame FramePreparer::take(std::size_t index, int termW, int termH) {
  std::unique_lock lock(mutex_);
  // Waits only for this very index and size; another frame under way does not hold the caller up.
  changed_.wait(lock, [&] {
    return !making_ || making_->index != index || making_->termW != termW ||
           making_->termH != termH;
  });
  const auto it = frames_.find(index);
  if (it == frames_.end() || it->second.termW != termW || it->second.termH != termH) return {};
  // The copy shares ownership of the text, so the frame outlives an erase from the map while the
  // mutex is released.
  const Prepared prepared = it->second;
  lock.unlock();
  // The file as it is now, against the file the frame was made from.
  const std::optional<FileVersion> now = fileVersion(files_[index]);
  if (!now || *now != prepared.version) {
    const std::lock_guard relock(mutex_);
    const auto again = frames_.find(index);
    // Comparing pointers drops only the frame that was checked; a newer one stored meanwhile
    // stays.
    if (again != frames_.end() && again->second.frame == prepared.frame) frames_.erase(again);
    return {};
  }
  return prepared.frame;
}

void FramePreparer::keep(std::size_t index, int termW, int termH, const FileVersion& version,
                         std::string frame) {
  const std::lock_guard lock(mutex_);
  store(index, {termW, termH, version, std::make_shared<const std::string>(std::move(frame))});
}

std::size_t FramePreparer::framesMade() const {
  const std::lock_guard lock(mutex_);
  return made_;
}

FramePreparer::DrawingTurn::DrawingTurn(FramePreparer& preparer) : preparer_(preparer) {
  std::unique_lock lock(preparer_.mutex_);
  // Set before the wait, which releases the mutex: the worker can finish its frame but not start
  // the next job.
  preparer_.viewerDrawing_ = true;
  preparer_.changed_.wait(lock, [&] { return !preparer_.making_; });
}

FramePreparer::DrawingTurn::~DrawingTurn() {
  {
    const std::lock_guard lock(preparer_.mutex_);
    preparer_.viewerDrawing_ = false;
  }
  preparer_.changed_.notify_all();
}

bool FramePreparer::wanted(std::size_t index) const {
  return std::find(keepSet_.begin(), keepSet_.end(), index) != keepSet_.end();
}

// Called with the mutex held. Frames no longer wanted make room first; a
// frame that still does not fit is not kept.
void FramePreparer::store(std::size_t index, Prepared prepared) {
  // The old frame goes first, so its bytes do not count against its replacement: with a limit of
  // 100, 70 bytes can replace 60.
  frames_.erase(index);
  if (!wanted(index)) return;
  const auto held = [&] {
    std::size_t bytes = 0;
    for (const auto& [i, p] : frames_) bytes += p.frame->size();
    return bytes;
  };
  if (held() + prepared.frame->size() > byteLimit_) return;
  frames_.emplace(index, std::move(prepared));
}

void FramePreparer::work() {
  // The window's size changes and the like are for the viewer's thread,
  // which waits for them; here they would only interrupt the reading.
  sigset_t resize;
  ::sigemptyset(&resize);
  ::sigaddset(&resize, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &resize, nullptr);

  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (!viewerDrawing_ && !jobs_.empty()); });
    if (stopping_) return;
    const Job job = jobs_.front();
    jobs_.erase(jobs_.begin());
    const auto done = frames_.find(job.index);
    if (done != frames_.end() && done->second.termW == job.termW &&
        done->second.termH == job.termH) {
      continue;
    }
    making_ = job;
    lock.unlock();
    // Only regular files: a pipe's content is read once, by the viewer, and
    // a device may never end.
    std::string frame;
    // Read before the frame is made, so a file that changes meanwhile no longer matches in take().
    const std::optional<FileVersion> version = fileVersion(files_[job.index]);
    if (version && version->regular) make_(frame, job.index, job.termW, job.termH);
    lock.lock();
    // Cleared under the same lock that stores the frame, so a waiting take() wakes to find it in
    // the map.
    making_.reset();
    if (version && version->regular) {
      ++made_;
      store(job.index, {job.termW, job.termH, *version,
                        std::make_shared<const std::string>(std::move(frame))});
    }
    changed_.notify_all();
  }
}

}  // namespace tovi
