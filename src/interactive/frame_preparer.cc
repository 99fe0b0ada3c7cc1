#include "interactive/frame_preparer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tovi {

namespace {

constexpr std::size_t maxUnderWay = 2;

// The window's size changes and the like are for the viewer's thread,
// which waits for them; here they would only interrupt the reading.
void blockResizeSignal() {
  sigset_t resize;
  ::sigemptyset(&resize);
  ::sigaddset(&resize, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &resize, nullptr);
}

}  // namespace

FramePreparer::State::State(const std::vector<std::string>& list, MakeFrame maker)
    : files(list), make(std::move(maker)) {
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
}

FramePreparer::State::~State() {
  ::close(wake[0]);
  ::close(wake[1]);
}

// Called with the mutex held.
void FramePreparer::State::wakeViewer() {
  if (signalled) return;
  signalled = true;
  const char byte = 1;
  (void)!::write(wake[1], &byte, 1);
}

FramePreparer::FramePreparer(const std::vector<std::string>& files, MakeFrame make,
                             std::size_t byteLimit)
    : byteLimit_(byteLimit), state_(std::make_shared<State>(files, std::move(make))) {
  worker_ = std::thread([state = state_, byteLimit] { work(state, byteLimit); });
  for (std::thread& front : front_) {
    front = std::thread([state = state_, byteLimit] { workFront(state, byteLimit); });
  }
}

bool FramePreparer::stop() {
  if (leftBusy_) return *leftBusy_;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
    state_->wanted.reset();
    state_->delivery.reset();
    leftBusy_ = !state_->making.empty();
  }
  state_->changed.notify_all();
  return *leftBusy_;
}

FramePreparer::~FramePreparer() {
  // A frame under way can take as long as its picture does (a drawing can
  // take minutes): the threads end after it on their own, holding the state.
  const bool busy = stop();
  for (std::thread* thread : {&worker_, &front_[0], &front_[1]}) {
    if (busy) {
      thread->detach();
    } else {
      thread->join();
    }
  }
}

void FramePreparer::prepare(std::size_t current, const std::vector<std::size_t>& neighbours,
                            int termW, int termH) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->keepSet = neighbours;
    state_->keepSet.push_back(current);
    for (auto it = state_->frames.begin(); it != state_->frames.end();) {
      const bool keep = state_->kept(it->first) && it->second.termW == termW &&
                        it->second.termH == termH;
      it = keep ? std::next(it) : state_->frames.erase(it);
    }
    state_->jobs.clear();
    for (const std::size_t index : neighbours) {
      state_->jobs.push_back({index, termW, termH, state_->generation});
    }
  }
  state_->changed.notify_all();
}

FramePreparer::Frame FramePreparer::madeFor(std::unique_lock<std::mutex>& lock, const Job& job) {
  const auto it = state_->frames.find(job.index);
  if (it == state_->frames.end() || it->second.termW != job.termW ||
      it->second.termH != job.termH) {
    return {};
  }
  const Prepared prepared = it->second;
  lock.unlock();
  // The file as it is now, against the file the frame was made from.
  const std::optional<FileVersion> now = fileVersion(state_->files[job.index]);
  lock.lock();
  if (!now || *now != prepared.version) {
    const auto again = state_->frames.find(job.index);
    if (again != state_->frames.end() && again->second.frame == prepared.frame) {
      state_->frames.erase(again);
    }
    return {};
  }
  return prepared.frame;
}

FramePreparer::Frame FramePreparer::take(std::size_t index, int termW, int termH) {
  std::unique_lock lock(state_->mutex);
  const Job job{index, termW, termH, state_->generation};
  state_->changed.wait(lock, [&] { return !state_->beingMade(job); });
  return madeFor(lock, job);
}

void FramePreparer::want(std::size_t index, int termW, int termH) {
  {
    std::unique_lock lock(state_->mutex);
    const Job job{index, termW, termH, state_->generation};
    state_->wanted.reset();
    state_->delivery = State::Delivery{job, ++state_->deliveries, {}, false};
    // A frame wanted is wanted again soon after: it is kept for a step back.
    state_->keepSet.push_back(index);
    if (!state_->beingMade(job)) {
      if (const Frame made = madeFor(lock, job)) {
        // The delivery may have changed while the file was looked at.
        if (state_->delivery && state_->delivery->job == job && !state_->delivery->complete) {
          state_->delivery->bytes = *made;
          state_->delivery->complete = true;
          state_->wakeViewer();
        }
        return;
      }
      state_->wanted = job;
    }
    // Else the frame made ahead is handed over once it is done.
  }
  state_->changed.notify_all();
}

int FramePreparer::wakeFd() const { return state_->wake[0]; }

bool FramePreparer::collect(std::string& out) {
  const std::lock_guard lock(state_->mutex);
  char drained[16];
  while (::read(state_->wake[0], drained, sizeof drained) > 0) {
  }
  state_->signalled = false;
  if (!state_->delivery) return false;
  if (out.empty()) {
    out.swap(state_->delivery->bytes);
  } else {
    out += state_->delivery->bytes;
    state_->delivery->bytes.clear();
  }
  if (!state_->delivery->complete) return false;
  state_->delivery.reset();
  return true;
}

void FramePreparer::giveUpWanted() {
  const std::lock_guard lock(state_->mutex);
  state_->wanted.reset();
  state_->delivery.reset();
}

void FramePreparer::forget() {
  const std::lock_guard lock(state_->mutex);
  ++state_->generation;
  state_->frames.clear();
  state_->jobs.clear();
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

bool FramePreparer::State::kept(std::size_t index) const {
  return std::find(keepSet.begin(), keepSet.end(), index) != keepSet.end();
}

bool FramePreparer::State::beingMade(const Job& job) const {
  return std::find(making.begin(), making.end(), job) != making.end();
}

// Called with the mutex held. Frames no longer wanted make room first; a
// frame that still does not fit is not kept.
void FramePreparer::State::store(std::size_t index, Prepared prepared, std::size_t byteLimit) {
  frames.erase(index);
  if (!kept(index)) return;
  const auto held = [&] {
    std::size_t bytes = 0;
    for (const auto& [i, p] : frames) bytes += p.frame->size();
    return bytes;
  };
  if (held() + prepared.frame->size() > byteLimit) return;
  frames.emplace(index, std::move(prepared));
}

void FramePreparer::work(const std::shared_ptr<State>& state, std::size_t byteLimit) {
  blockResizeSignal();
  std::unique_lock lock(state->mutex);
  for (;;) {
    // A frame wanted on screen goes first: none is started beside it.
    state->changed.wait(lock, [&] {
      return state->stopping || (state->viewerDrawing == 0 && state->frontBusy == 0 &&
                                 !state->wanted && !state->jobs.empty());
    });
    if (state->stopping) return;
    const Job job = state->jobs.front();
    state->jobs.erase(state->jobs.begin());
    const auto done = state->frames.find(job.index);
    if (done != state->frames.end() && done->second.termW == job.termW &&
        done->second.termH == job.termH) {
      continue;
    }
    state->making.push_back(job);
    lock.unlock();
    // Only regular files: a pipe's content is read once, by the viewer, and
    // a device may never end.
    std::string frame;
    const std::optional<FileVersion> version = fileVersion(state->files[job.index]);
    if (version && version->regular) {
      state->make([&](std::string_view piece) { frame += piece; }, job.index, job.termW,
                  job.termH);
    }
    lock.lock();
    state->making.erase(std::find(state->making.begin(), state->making.end(), job));
    if (state->stopping) return;
    if (version && version->regular && job.generation == state->generation) {
      ++state->made;
      // Wanted on screen meanwhile: handed over whole, whatever its size.
      if (state->delivery && state->delivery->job == job && !state->delivery->complete) {
        state->delivery->bytes = frame;
        state->delivery->complete = true;
        state->wakeViewer();
      }
      state->store(job.index,
                   {job.termW, job.termH, *version,
                    std::make_shared<const std::string>(std::move(frame))},
                   byteLimit);
    } else if (state->delivery && state->delivery->job == job && !state->delivery->complete) {
      // Not a regular file after all: made on a front thread, which says so.
      state->wanted = job;
    }
    state->changed.notify_all();
  }
}

void FramePreparer::workFront(const std::shared_ptr<State>& state, std::size_t byteLimit) {
  blockResizeSignal();
  std::unique_lock lock(state->mutex);
  for (;;) {
    // Two frames at most under way at once, given up ones counted: each
    // may take the whole memory budget.
    state->changed.wait(lock, [&] {
      return state->stopping || (state->wanted && state->making.size() < maxUnderWay);
    });
    if (state->stopping) return;
    const Job job = *state->wanted;
    state->wanted.reset();
    const std::uint64_t id = state->delivery ? state->delivery->id : 0;
    state->making.push_back(job);
    ++state->frontBusy;
    lock.unlock();
    // Read before the file is: a change while it is read makes the version
    // differ when the frame is next wanted.
    const std::optional<FileVersion> version = fileVersion(state->files[job.index]);
    bool keep = version && version->regular;
    std::string frame;
    state->make(
        [&](std::string_view piece) {
          {
            const std::lock_guard handing(state->mutex);
            if (state->delivery && state->delivery->id == id) {
              state->delivery->bytes += piece;
              state->wakeViewer();
            }
          }
          if (!keep) return;
          // A frame larger than all frames made ahead may be is not copied:
          // the copy would pass the memory budget.
          if (frame.size() + piece.size() > byteLimit) {
            keep = false;
            std::string().swap(frame);
            return;
          }
          frame += piece;
        },
        job.index, job.termW, job.termH);
    lock.lock();
    state->making.erase(std::find(state->making.begin(), state->making.end(), job));
    --state->frontBusy;
    if (state->stopping) return;
    if (state->delivery && state->delivery->id == id) {
      state->delivery->complete = true;
      state->wakeViewer();
    } else if (state->delivery && state->delivery->job == job && !state->delivery->complete) {
      // Given up, then wanted again while it was still being made: handed
      // over whole, or made again when it was too large to copy.
      if (keep) {
        state->delivery->bytes = frame;
        state->delivery->complete = true;
        state->wakeViewer();
      } else {
        state->wanted = job;
      }
    }
    if (keep && job.generation == state->generation) {
      state->store(job.index,
                   {job.termW, job.termH, *version,
                    std::make_shared<const std::string>(std::move(frame))},
                   byteLimit);
    }
    state->changed.notify_all();
  }
}

}  // namespace tovi
