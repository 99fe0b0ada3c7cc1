// The terminal's window changing size (SIGWINCH) as something a poll(2) can
// wait for beside the keyboard: the handler writes a byte to a pipe whose
// read end the waiting loop watches.
#pragma once

namespace tovi {

class ResizeSignal {
 public:
  // Installs the handler; fd() is -1 when the pipe or the handler could not
  // be had (the viewer then only redraws on a key, as before).
  ResizeSignal();
  // Puts the previous disposition back, then closes the pipe.
  ~ResizeSignal();
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;

  // Readable once the window has changed since the last drain().
  int fd() const { return readFd_; }
  // Empties the pipe: several changes before a redraw need only one.
  void drain() const;

 private:
  int readFd_ = -1;
};

}  // namespace tovi
