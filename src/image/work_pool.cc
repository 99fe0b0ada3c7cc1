#include "image/work_pool.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tovi {

namespace {

struct Job {
  void (*run)(void*, int);
  void* context;
  int pieces;
  std::atomic<int> next{0};
  std::atomic<int> participants{0};  // pool threads inside the job
  std::exception_ptr failure;        // under the pool's mutex
};

thread_local bool onPoolThread = false;

// Pool threads in their watch for the next job: running, as the kernel
// counts, but not busy.
std::atomic<int> watching{0};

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

// A picture's work comes as a burst of jobs a few dozen microseconds
// apart (resize, palette, mapping, bands): a thread that has finished one
// watches for the next this long before it sleeps, since waking a
// sleeping thread (a halted CPU, in a virtual machine) costs about as much
// as a small job.
constexpr auto watchBeforeSleep = std::chrono::microseconds(300);

// Threads that sleep between jobs. Made when a large picture is allocated
// or on the first job, whichever comes first (by one thread that starts
// the others, so the caller goes on at once and they join its job as they
// come up), and never ended: a run draws one
// picture or pages through many, and the threads cost nothing while they
// sleep. Never destroyed, so no thread is joined while the process exits.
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
    start();
    Job job;
    job.run = fn;
    job.context = context;
    job.pieces = pieces;
    bool sleepers;
    {
      const std::lock_guard lock(m_);
      job_ = &job;
      generation_.fetch_add(1, std::memory_order_release);
      sleepers = sleeping_ > 0;
    }
    if (sleepers) wake_.notify_all();
    takePieces(job, m_);
    // Every piece is taken; those taken by pool threads are done when the
    // last of them has left.
    const auto until = std::chrono::steady_clock::now() + watchBeforeSleep;
    while (job.participants.load(std::memory_order_acquire) != 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return job.participants.load(std::memory_order_acquire) == 0; });
    job_ = nullptr;
    lock.unlock();
    if (job.failure) std::rethrow_exception(job.failure);
  }

  void start() { std::call_once(started_, [this] { startThreads(); }); }

 private:
  void startThreads() {
    const int others = usableCores() - 1;
    if (others <= 0) return;
    try {
      std::thread([this, others] {
        for (int i = 1; i < others; ++i) {
          try {
            std::thread([this] { work(); }).detach();
          } catch (const std::system_error&) {
            break;  // fewer threads: the callers take the remaining pieces
          }
        }
        work();
      }).detach();
    } catch (const std::system_error&) {
      // No thread at all: every piece runs on the caller's thread.
    }
  }

  void work() {
    onPoolThread = true;
    unsigned seen = generation_.load(std::memory_order_acquire);
    for (;;) {
      const auto until = std::chrono::steady_clock::now() + watchBeforeSleep;
      // Yielding, so that a thread with work to do on this CPU (the
      // caller between jobs, another program) goes first.
      watching.fetch_add(1, std::memory_order_relaxed);
      while (generation_.load(std::memory_order_acquire) == seen &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      watching.fetch_sub(1, std::memory_order_relaxed);
      std::unique_lock lock(m_);
      if (generation_.load(std::memory_order_relaxed) == seen) {
        ++sleeping_;
        wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
        --sleeping_;
      }
      seen = generation_.load(std::memory_order_relaxed);
      Job* job = job_;
      if (job == nullptr) continue;  // came after the job had ended
      job->participants.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      takePieces(*job, m_);
      if (job->participants.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The caller may be asleep on done_; it checks under the mutex.
        const std::lock_guard done(m_);
        done_.notify_one();
      }
    }
  }

  std::mutex submit_;  // one job at a time
  std::once_flag started_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::atomic<unsigned> generation_{0};  // changed under m_
  int sleeping_ = 0;                     // under m_
  Job* job_ = nullptr;                   // under m_
};

Pool& pool() {
  static Pool* const shared = new Pool;
  return *shared;
}

std::atomic<int> coresOverride{0};

// Tasks the kernel has running or ready to run on the whole machine: the
// fourth field of /proc/loadavg ("running/total"); 0 where it cannot be
// read.
int runningTasks() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* p = text;
  for (int field = 0; field < 3 && *p != '\0'; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  int running = 0;
  for (; *p >= '0' && *p <= '9'; ++p) running = running * 10 + (*p - '0');
  return running;
}

// The usable CPUs that other programs are not keeping busy, but at least
// half of them (and two): a piece given to a thread that then waits for a
// CPU holds up the whole job, so on a busy machine the work goes to fewer
// threads; yet a machine kept full by others shares its CPUs among all
// the threads that want them, and one thread would get the smallest share
// of all. Only where the
// process may use every CPU of the machine: the running tasks are counted
// for the whole machine, and a process kept to a few CPUs (taskset) cannot
// tell how many of them run on its own. Read at most every few
// milliseconds.
int freeCores(int usable) {
  static const long online = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  if (usable < online) return usable;
  static std::atomic<long long> readAt{-1};
  static std::atomic<int> busyElsewhere{0};
  const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  const long long last = readAt.load(std::memory_order_relaxed);
  if (last < 0 || now - last > 5000) {
    readAt.store(now, std::memory_order_relaxed);
    // This thread and the pool's watching threads are not other work.
    const int others = std::max(0, runningTasks() - 1 - watching.load(std::memory_order_relaxed));
    busyElsewhere.store(others, std::memory_order_relaxed);
  }
  const int floor = std::min(usable, std::max(2, (usable + 1) / 2));
  return std::max(floor, usable - busyElsewhere.load(std::memory_order_relaxed));
}

}  // namespace

void overrideUsableCores(int cores) { coresOverride.store(std::max(0, cores)); }

int usableCores() {
  if (const int forced = coresOverride.load(std::memory_order_relaxed)) return forced;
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
  // Two pieces a core where the work allows: threads wake at different
  // times (a sleeping CPU of a virtual machine takes up to a millisecond),
  // and the early ones take the pieces a late one would have had. Cores
  // set by overrideUsableCores are taken as they are, whatever the load.
  const int usable = usableCores();
  const int cores = coresOverride.load(std::memory_order_relaxed) != 0 ? usable : freeCores(usable);
  const int most = std::min(cores > 1 ? 2 * cores : 1, std::max(count, 1));
  return byWork >= most ? most : std::max(1, static_cast<int>(byWork));
}

int piecesWithinMemory(int pieces, double bytesPerPiece) {
  if (pieces <= 2 || bytesPerPiece <= 0) return pieces;
  const double allowed = 2 + std::floor(poolWorkingBytes / bytesPerPiece);
  if (static_cast<double>(usableCores()) <= allowed) return pieces;  // one a core at most at once
  return static_cast<int>(std::min(static_cast<double>(pieces), allowed));
}

void prepareWorkPool() {
  if (usableCores() > 1) pool().start();
}

namespace detail {
void runPieces(int pieces, void (*run)(void* context, int piece), void* context) {
  pool().run(pieces, run, context);
}
}  // namespace detail

}  // namespace tovi
