#include "terminal/raw_mode.h"

namespace tovi {

termios rawAttributes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

termios keysOnlyAttributes(const termios& saved) {
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

RawMode::RawMode(int fd, Level level) : fd_(fd) {
  if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
  // TCSANOW keeps keys typed before the switch: they are the first reads.
  const termios raw = level == Level::full ? rawAttributes(saved_) : keysOnlyAttributes(saved_);
  active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

bool RawMode::makeFull() {
  if (!active_) return false;
  const termios raw = rawAttributes(saved_);
  return ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

RawMode::~RawMode() {
  if (!active_) return;
  // TCSAFLUSH drops keys that arrived after the last read (the rest of an
  // arrow key's sequence, a key pressed while quitting), so they do not
  // spill into the shell as stray characters.
  ::tcsetattr(fd_, TCSAFLUSH, &saved_);
}

}  // namespace tovi
