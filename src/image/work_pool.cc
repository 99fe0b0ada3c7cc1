#include "image/work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovi {

namespace {

struct Job {
  void (*run)(void*, int);
  void* context;
  int pieces;
  std::atomic<int> next{0};
  int participants = 0;  // pool threads inside the job; under the pool's mutex
  std::exception_ptr failure;
};

thread_local bool onPoolThread = false;

// Takes pieces of the job until none is left.
void takePieces(Job& job, std::mutex& m) {
  for (;;) {
    const int piece = job.next.fetch_add(1, std::memory_order_relaxed);
    if (piece >= job.pieces) return;
    try {
      job.run(job.context, piece);
    } catch (...) {
      const std::lock_guard lock(m);
      if (!job.failure) job.failure = std::current_exception();
    }
  }
}

// Threads that sleep between jobs. Made on the first job that wants them
// and never ended: a run draws one picture or pages through many, and the
// threads cost nothing while they wait. Never destroyed, so no thread is
// joined while the process exits.
class Pool {
 public:
  void run(int pieces, void (*fn)(void*, int), void* context) {
    std::unique_lock submit(submit_, std::try_to_lock);
    if (onPoolThread || !submit.owns_lock()) {
      // Another thread's job holds the pool (the viewer makes a frame
      // ahead while one is shown), or this is a piece asking for pieces.
      for (int i = 0; i < pieces; ++i) fn(context, i);
      return;
    }
    grow(pieces - 1);
    Job job;
    job.run = fn;
    job.context = context;
    job.pieces = pieces;
    {
      const std::lock_guard lock(m_);
      job_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    takePieces(job, m_);
    std::unique_lock lock(m_);
    // Every piece is taken; those taken by pool threads are done when
    // the last of them has left.
    done_.wait(lock, [&] { return job.participants == 0; });
    job_ = nullptr;
    lock.unlock();
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  void grow(int wanted) {
    while (static_cast<int>(threads_.size()) < wanted) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return;  // no more threads: the caller takes the remaining pieces
      }
    }
  }

  void work() {
    onPoolThread = true;
    std::unique_lock lock(m_);
    unsigned seen = generation_;
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      Job* job = job_;
      if (job == nullptr) continue;  // woke after the job had ended
      ++job->participants;
      lock.unlock();
      takePieces(*job, m_);
      lock.lock();
      if (--job->participants == 0) done_.notify_one();
    }
  }

  std::mutex submit_;  // one job at a time
  std::mutex m_;
  std::condition_variable wake_, done_;
  unsigned generation_ = 0;
  Job* job_ = nullptr;
  std::vector<std::thread> threads_;
};

Pool& pool() {
  static Pool* const shared = new Pool;
  return *shared;
}

}  // namespace

int usableCores() {
  static const int cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  return cores;
}

int piecesFor(int count, double work, double pieceWork) {
  const double byWork = pieceWork > 0 ? work / pieceWork : 1;
  const int most = std::min(usableCores(), std::max(count, 1));
  return byWork >= most ? most : std::max(1, static_cast<int>(byWork));
}

namespace detail {
void runPieces(int pieces, void (*run)(void* context, int piece), void* context) {
  pool().run(pieces, run, context);
}
}  // namespace detail

}  // namespace tovi
