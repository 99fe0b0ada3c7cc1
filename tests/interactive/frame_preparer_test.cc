#include "interactive/frame_preparer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace tovi {
namespace {

using testing::ScratchDir;

// Stands for appendFrame: records what it was asked for, can be held at a
// gate, and counts the frames it has finished.
class FakeFrames {
 public:
  FramePreparer::MakeFrame maker() {
    return [this](const FramePreparer::Write& write, std::size_t index, int termW, int termH) {
      EXPECT_FALSE(viewerDrawing.load()) << "a frame made while the viewer draws";
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      write("frame " + std::to_string(index) + " " + std::to_string(termW) + "x" +
            std::to_string(termH) + std::string(padding, '.'));
      asked.push_back(index);
      ++finished_;
      changed_.notify_all();
    };
  }
  void close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void waitForStarted(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  void waitForFinished(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ >= n; });
  }
  std::vector<std::size_t> askedFor() {
    const std::lock_guard lock(mutex_);
    return asked;
  }

  std::atomic<bool> viewerDrawing{false};
  std::size_t padding = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int started_ = 0;
  int finished_ = 0;
  std::vector<std::size_t> asked;
};

struct Files {
  ScratchDir dir{"tovi-prepare"};
  std::vector<std::string> paths;
  explicit Files(int n) {
    for (int i = 0; i < n; ++i) {
      paths.push_back(dir.file(std::to_string(i) + ".png"));
      std::ofstream(paths.back()) << "picture " << i;
    }
  }
};

TEST(FramePreparer, MakesTheNeighboursInOrderAndHandsThemOutForTheirSize) {
  Files files(4);
  FakeFrames fake;
  FramePreparer preparer(files.paths, fake.maker(), 1 << 20);
  preparer.prepare(1, {2, 0}, 80, 24);
  fake.waitForFinished(2);
  EXPECT_EQ(fake.askedFor(), (std::vector<std::size_t>{2, 0}));
  const FramePreparer::Frame two = preparer.take(2, 80, 24);
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, "frame 2 80x24");
  EXPECT_EQ(*preparer.take(0, 80, 24), "frame 0 80x24");
  // Another size, a picture never asked for: nothing.
  EXPECT_FALSE(preparer.take(2, 100, 24));
  EXPECT_FALSE(preparer.take(3, 80, 24));
  // A frame taken stays for stepping back, and is not made again.
  EXPECT_EQ(preparer.take(2, 80, 24), two);
  preparer.prepare(2, {3, 1}, 80, 24);
  fake.waitForFinished(4);
  EXPECT_EQ(fake.askedFor(), (std::vector<std::size_t>{2, 0, 3, 1}));
  // 0 is no neighbour of 2: let go.
  EXPECT_FALSE(preparer.take(0, 80, 24));
  EXPECT_TRUE(preparer.take(1, 80, 24));  // once it is stored
  EXPECT_EQ(preparer.framesMade(), 4u);
}

TEST(FramePreparer, AChangedOrVanishedFileIsNotStoodFor) {
  Files files(3);
  FakeFrames fake;
  FramePreparer preparer(files.paths, fake.maker(), 1 << 20);
  preparer.prepare(1, {2, 0}, 80, 24);
  fake.waitForFinished(2);
  // Longer now.
  std::ofstream(files.paths[2], std::ios::app) << "more";
  EXPECT_FALSE(preparer.take(2, 80, 24));
  // The same length, written later.
  struct stat st {};
  ASSERT_EQ(::stat(files.paths[0].c_str(), &st), 0);
  const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, files.paths[0].c_str(), later, 0), 0);
  EXPECT_FALSE(preparer.take(0, 80, 24));
  // Made for the screen, then removed.
  preparer.want(1, 80, 24);
  std::string shown;
  while (!preparer.collect(shown)) {
    struct pollfd ready = {preparer.wakeFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
  }
  EXPECT_EQ(shown, "frame 1 80x24");
  EXPECT_EQ(*preparer.take(1, 80, 24), "frame 1 80x24");
  ASSERT_EQ(::unlink(files.paths[1].c_str()), 0);
  EXPECT_FALSE(preparer.take(1, 80, 24));
}

// A pipe is read once, by the viewer, and never made ahead.
TEST(FramePreparer, OnlyRegularFilesAreMade) {
  Files files(3);
  ASSERT_EQ(::unlink(files.paths[1].c_str()), 0);
  ASSERT_EQ(::mkfifo(files.paths[1].c_str(), 0600), 0);
  FakeFrames fake;
  FramePreparer preparer(files.paths, fake.maker(), 1 << 20);
  preparer.prepare(0, {1, 2}, 80, 24);
  fake.waitForFinished(1);
  preparer.prepare(0, {2}, 80, 24);  // a second request, done after the first
  EXPECT_EQ(*preparer.take(2, 80, 24), "frame 2 80x24");
  EXPECT_EQ(fake.askedFor(), (std::vector<std::size_t>{2}));
  EXPECT_FALSE(preparer.take(1, 80, 24));
}

// A step to the picture being made waits for it rather than making it twice.
TEST(FramePreparer, TakingAFrameBeingMadeWaitsForIt) {
  Files files(2);
  FakeFrames fake;
  fake.close();
  FramePreparer preparer(files.paths, fake.maker(), 1 << 20);
  preparer.prepare(0, {1}, 80, 24);
  fake.waitForStarted(1);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake.open();
  });
  const FramePreparer::Frame frame = preparer.take(1, 80, 24);
  opener.join();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, "frame 1 80x24");
  EXPECT_EQ(preparer.framesMade(), 1u);
}

// A maker that writes each frame in two pieces, "<index>:" then
// "<index> done", and holds the pictures in `held` between the two.
class TwoPieces {
 public:
  explicit TwoPieces(std::set<std::size_t> held) : held_(std::move(held)) {}
  FramePreparer::MakeFrame maker() {
    return [this](const FramePreparer::Write& write, std::size_t index, int, int) {
      write(std::to_string(index) + ":");
      std::unique_lock lock(mutex_);
      ++started_[index];
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_.contains(index); });
      lock.unlock();
      write(std::to_string(index) + " done");
      const std::lock_guard done(mutex_);
      ++finished_;
      changed_.notify_all();
    };
  }
  // Returns once a frame's thread is out of the maker for good.
  void waitForFinish(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ >= n; });
  }
  void release(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      held_.erase(index);
    }
    changed_.notify_all();
  }
  void waitForStart(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_[index] > 0; });
  }
  int starts(std::size_t index) {
    const std::lock_guard lock(mutex_);
    return started_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::size_t> held_;
  std::map<std::size_t, int> started_;
  int finished_ = 0;
};

// What the viewer's thread does: waits for the wake and collects, until
// the frame is whole (or, not `whole`, until something came).
std::string collectUntil(FramePreparer& preparer, bool whole) {
  std::string got;
  for (;;) {
    struct pollfd ready = {preparer.wakeFd(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return got + " (timed out)";
    const bool complete = preparer.collect(got);
    if (complete || (!whole && !got.empty())) return got;
  }
}

// The frame wanted on screen is made at once, beside a neighbour that
// takes as long as it likes, and handed over piece by piece as it comes.
TEST(FramePreparer, AWantedFrameIsMadeBesideOneUnderWayAndComesInPieces) {
  Files files(3);
  TwoPieces maker({1, 2});
  FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
  preparer.prepare(0, {1}, 80, 24);
  maker.waitForStart(1);
  preparer.want(2, 80, 24);
  EXPECT_EQ(collectUntil(preparer, false), "2:");
  maker.release(2);
  EXPECT_EQ(collectUntil(preparer, true), "2 done");
  maker.release(1);
  maker.waitForFinish(2);
}

// A frame wanted, then given up for another before it was done: nothing
// more of it is handed over, and once done it is kept for a step back.
TEST(FramePreparer, AFrameGivenUpIsNotHandedOverAndIsKept) {
  Files files(3);
  TwoPieces maker({1});
  FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
  preparer.want(1, 80, 24);
  maker.waitForStart(1);
  std::string first;
  preparer.collect(first);
  preparer.want(2, 80, 24);
  EXPECT_EQ(collectUntil(preparer, true), "2:2 done");
  maker.release(1);
  const FramePreparer::Frame kept = preparer.take(1, 80, 24);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "1:1 done");
  // Wanted again: handed over whole, not made again.
  preparer.want(1, 80, 24);
  EXPECT_EQ(collectUntil(preparer, true), "1:1 done");
  EXPECT_EQ(maker.starts(1), 1);
}

// A frame wanted while it is being made ahead is handed over once done,
// not made twice; one wanted while it is still being made after being
// given up, the same.
TEST(FramePreparer, AFrameBeingMadeIsWaitedForNotMadeAgain) {
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "made ahead" : "given up, then wanted again");
    Files files(3);
    TwoPieces maker({1});
    FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
    if (ahead) {
      preparer.prepare(0, {1}, 80, 24);
    } else {
      preparer.want(1, 80, 24);
    }
    maker.waitForStart(1);
    if (!ahead) preparer.want(2, 80, 24);
    preparer.want(1, 80, 24);
    maker.release(1);
    EXPECT_EQ(collectUntil(preparer, true), "1:1 done");
    EXPECT_EQ(maker.starts(1), 1);
  }
}

// New cells (the terminal's font size changed): frames made before, and
// one under way then, stand for nothing; a frame wanted is made anew.
TEST(FramePreparer, ForgetsEveryFrameMadeForOtherSettings) {
  Files files(3);
  TwoPieces maker({2});
  FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
  preparer.prepare(1, {0, 2}, 80, 24);
  maker.waitForStart(2);
  ASSERT_TRUE(preparer.take(0, 80, 24));
  preparer.forget();
  maker.release(2);
  maker.waitForFinish(2);
  EXPECT_FALSE(preparer.take(0, 80, 24));
  EXPECT_FALSE(preparer.take(2, 80, 24));
  preparer.want(2, 80, 24);
  EXPECT_EQ(collectUntil(preparer, true), "2:2 done");
  EXPECT_EQ(maker.starts(2), 2);
}

// Frames for another window size are let go once the picture on screen is
// made for the new one.
TEST(FramePreparer, LetsFramesOfAnotherSizeGo) {
  Files files(2);
  TwoPieces maker({});
  FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
  preparer.prepare(0, {1}, 80, 24);
  maker.waitForFinish(1);
  ASSERT_TRUE(preparer.take(1, 80, 24));
  preparer.prepare(0, {}, 100, 30);
  EXPECT_FALSE(preparer.take(1, 80, 24));
}

// Two frames under way at most, a frame given up counted: a third one
// wanted starts only once one of them has ended.
TEST(FramePreparer, MakesNoMoreThanTwoFramesAtOnce) {
  Files files(4);
  TwoPieces maker({1, 2});
  FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
  preparer.prepare(0, {1}, 80, 24);
  maker.waitForStart(1);
  preparer.want(2, 80, 24);
  maker.waitForStart(2);
  preparer.want(3, 80, 24);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(maker.starts(3), 0);
  maker.release(2);
  EXPECT_EQ(collectUntil(preparer, true), "3:3 done");
  maker.release(1);
  maker.waitForFinish(3);
}

// Ending while a wanted frame is under way leaves it to its thread.
TEST(FramePreparer, EndsWithoutWaitingForAWantedFrame) {
  Files files(2);
  TwoPieces maker({0});
  {
    FramePreparer preparer(files.paths, maker.maker(), 1 << 20);
    preparer.want(0, 80, 24);
    maker.waitForStart(0);
    EXPECT_TRUE(preparer.stop());
  }
  maker.release(0);
  maker.waitForFinish(1);
}

// The viewer never waits for a frame it did not ask for: its turn comes at
// once beside the frame under way, and no other frame starts during it.
TEST(FramePreparer, TheViewersTurnComesAtOnceAndHoldsNewFramesOff) {
  Files files(3);
  FakeFrames fake;
  fake.close();
  FramePreparer preparer(files.paths, fake.maker(), 1 << 20);
  preparer.prepare(0, {1, 2}, 80, 24);
  fake.waitForStarted(1);
  {
    const FramePreparer::DrawingTurn turn(preparer);
    fake.viewerDrawing = true;
    fake.open();  // frame 1 ends during the turn; frame 2 must wait for its end
    fake.waitForFinished(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fake.viewerDrawing = false;
  }
  fake.waitForFinished(2);
  EXPECT_EQ(fake.askedFor(), (std::vector<std::size_t>{1, 2}));
}

// Ending during a frame that does not end leaves the worker to it: the
// destructor returns, and the worker ends once the frame is done.
TEST(FramePreparer, EndsWithoutWaitingForAFrameUnderWay) {
  Files files(2);
  FakeFrames fake;
  fake.close();
  {
    FramePreparer preparer(files.paths, fake.maker(), 1 << 20);
    preparer.prepare(0, {1}, 80, 24);
    fake.waitForStarted(1);
    EXPECT_TRUE(preparer.stop());  // the caller must then end without exit-time cleanup
  }
  // Not reached while the destructor waits for the frame.
  fake.open();
  fake.waitForFinished(1);
}

// Frames made ahead stay within their share of the memory budget.
TEST(FramePreparer, KeepsNoMoreThanItsBytes) {
  Files files(3);
  FakeFrames fake;
  fake.padding = 600;
  FramePreparer preparer(files.paths, fake.maker(), 1000);
  preparer.prepare(1, {2, 0}, 80, 24);
  fake.waitForFinished(2);
  EXPECT_TRUE(preparer.take(2, 80, 24));
  EXPECT_FALSE(preparer.take(0, 80, 24));  // would pass the 1000 bytes
}

}  // namespace
}  // namespace tovi
