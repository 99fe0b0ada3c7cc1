#include "interactive/frame_preparer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tovi {

FramePreparer::FramePreparer(const std::vector<std::string>& files, MakeFrame make,
                             std::size_t byteLimit)
    : byteLimit_(byteLimit), state_(std::make_shared<State>(files, std::move(make))) {
  worker_ = std::thread([state = state_, byteLimit] { work(state, byteLimit); });
}

bool FramePreparer::stop() {
  if (leftBusy_) return *leftBusy_;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
    leftBusy_ = state_->making.has_value();
  }
  state_->changed.notify_all();
  return *leftBusy_;
}

FramePreparer::~FramePreparer() {
  // A frame under way can take as long as its picture does (a drawing can
  // take minutes): the worker ends after it on its own, holding the state.
  if (stop()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void FramePreparer::prepare(std::size_t current, const std::vector<std::size_t>& neighbours,
                            int termW, int termH) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->keepSet = neighbours;
    state_->keepSet.push_back(current);
    for (auto it = state_->frames.begin(); it != state_->frames.end();) {
      it = state_->wanted(it->first) ? std::next(it) : state_->frames.erase(it);
    }
    state_->jobs.clear();
    for (const std::size_t index : neighbours) state_->jobs.push_back({index, termW, termH});
  }
  state_->changed.notify_all();
}

FramePreparer::Frame FramePreparer::take(std::size_t index, int termW, int termH,
                                         int interruptFd, bool* interrupted) {
  if (interrupted) *interrupted = false;
  std::unique_lock lock(state_->mutex);
  const auto beingMade = [&] {
    const std::optional<Job>& making = state_->making;
    return making && making->index == index && making->termW == termW &&
           making->termH == termH;
  };
  while (beingMade()) {
    if (interruptFd < 0) {
      state_->changed.wait(lock);
      continue;
    }
    struct pollfd key = {interruptFd, POLLIN, 0};
    if (::poll(&key, 1, 0) == 1) {
      if (interrupted) *interrupted = true;
      return {};
    }
    // The keyboard is looked at every few milliseconds; the frame's end
    // wakes the wait at once.
    state_->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  const auto it = state_->frames.find(index);
  if (it == state_->frames.end() || it->second.termW != termW || it->second.termH != termH) {
    return {};
  }
  const Prepared prepared = it->second;
  lock.unlock();
  // The file as it is now, against the file the frame was made from.
  const std::optional<FileVersion> now = fileVersion(state_->files[index]);
  if (!now || *now != prepared.version) {
    const std::lock_guard relock(state_->mutex);
    const auto again = state_->frames.find(index);
    if (again != state_->frames.end() && again->second.frame == prepared.frame) {
      state_->frames.erase(again);
    }
    return {};
  }
  return prepared.frame;
}

void FramePreparer::keep(std::size_t index, int termW, int termH, const FileVersion& version,
                         std::string frame) {
  const std::lock_guard lock(state_->mutex);
  state_->store(index,
                {termW, termH, version, std::make_shared<const std::string>(std::move(frame))},
                byteLimit_);
}

std::size_t FramePreparer::framesMade() const {
  const std::lock_guard lock(state_->mutex);
  return state_->made;
}

FramePreparer::DrawingTurn::DrawingTurn(FramePreparer& preparer) : preparer_(preparer) {
  const std::lock_guard lock(preparer_.state_->mutex);
  ++preparer_.state_->viewerDrawing;
}

FramePreparer::DrawingTurn::~DrawingTurn() {
  {
    const std::lock_guard lock(preparer_.state_->mutex);
    --preparer_.state_->viewerDrawing;
  }
  preparer_.state_->changed.notify_all();
}

bool FramePreparer::State::wanted(std::size_t index) const {
  return std::find(keepSet.begin(), keepSet.end(), index) != keepSet.end();
}

// Called with the mutex held. Frames no longer wanted make room first; a
// frame that still does not fit is not kept.
void FramePreparer::State::store(std::size_t index, Prepared prepared, std::size_t byteLimit) {
  frames.erase(index);
  if (!wanted(index)) return;
  const auto held = [&] {
    std::size_t bytes = 0;
    for (const auto& [i, p] : frames) bytes += p.frame->size();
    return bytes;
  };
  if (held() + prepared.frame->size() > byteLimit) return;
  frames.emplace(index, std::move(prepared));
}

void FramePreparer::work(const std::shared_ptr<State>& state, std::size_t byteLimit) {
  // The window's size changes and the like are for the viewer's thread,
  // which waits for them; here they would only interrupt the reading.
  sigset_t resize;
  ::sigemptyset(&resize);
  ::sigaddset(&resize, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &resize, nullptr);

  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] {
      return state->stopping || (state->viewerDrawing == 0 && !state->jobs.empty());
    });
    if (state->stopping) return;
    const Job job = state->jobs.front();
    state->jobs.erase(state->jobs.begin());
    const auto done = state->frames.find(job.index);
    if (done != state->frames.end() && done->second.termW == job.termW &&
        done->second.termH == job.termH) {
      continue;
    }
    state->making = job;
    lock.unlock();
    // Only regular files: a pipe's content is read once, by the viewer, and
    // a device may never end.
    std::string frame;
    const std::optional<FileVersion> version = fileVersion(state->files[job.index]);
    if (version && version->regular) state->make(frame, job.index, job.termW, job.termH);
    lock.lock();
    state->making.reset();
    if (state->stopping) return;
    if (version && version->regular) {
      ++state->made;
      state->store(job.index,
                   {job.termW, job.termH, *version,
                    std::make_shared<const std::string>(std::move(frame))},
                   byteLimit);
    }
    state->changed.notify_all();
  }
}

}  // namespace tovi
