// Work on a picture's rows on a thread of its own while its JPEG is still
// being decoded: what the viewer's streamed Kitty frame and a single
// picture's PNG rows made ahead share.
#pragma once

#include <atomic>
#include <thread>

#include "image/decode_observer.h"
#include "image/image.h"

namespace tovi {

class DecodeFollower : public DecodeObserver {
 public:
  DecodeFollower() = default;
  // A derived class must call stop() in its own destructor: the worker
  // runs its code.
  ~DecodeFollower() override = default;
  DecodeFollower(const DecodeFollower&) = delete;
  DecodeFollower& operator=(const DecodeFollower&) = delete;

  void begin(ImageView pixels, int fullWidth, int fullHeight) noexcept final;
  void rowsReady(int rows) noexcept final;
  void abandon() noexcept final;

 protected:
  // Thrown by waitForRows once the decoder has given up.
  struct Abandoned {};

  // On the decoding thread, at begin: whether to follow the picture. A
  // throw counts as no.
  virtual bool start(ImageView pixels, int fullWidth, int fullHeight) = 0;
  // On the worker, once: the work, which reads the pixels only as far as
  // waitForRows allows.
  virtual void follow(ImageView pixels) noexcept = 0;

  // Returns once the first `rows` rows hold their pixels; throws Abandoned.
  void waitForRows(int rows) const;
  // Waits for the worker, if there is one.
  void join();
  // Tells the worker the decode was given up and waits for it.
  void stop() noexcept;
  bool following() const { return worker_.joinable(); }

 private:
  std::atomic<int> rows_{0};  // rows the decoder has finished; -1 once abandoned
  std::thread worker_;
};

}  // namespace tovi
