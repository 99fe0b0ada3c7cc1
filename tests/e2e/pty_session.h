// The real tovi binary on a pseudo-terminal that stays open while the test
// talks to it: the test types keys, reads what reaches the screen, looks at
// the terminal's attributes, and can pull the terminal away.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::testing {

// How the terminal answers a question: each time `question` appears in
// what the program writes, `reply` is typed back after `delayMs`, in pieces
// of `pieceBytes` (0: whole) each `delayMs` after the one before. Replies
// go out in the order their questions came.
struct PtyReply {
  std::string question;
  std::string reply;
  int delayMs = 0;
  std::size_t pieceBytes = 0;
};

struct PtySessionOptions {
  std::vector<std::string> args;
  // The program to run; empty for the tovi binary under test.
  std::string program;
  // The child's whole environment; PATH is copied in when absent.
  std::map<std::string, std::string> env;
  int columns = 80;
  int rows = 24;
  // The window in pixels, as a terminal reports it; 0 x 0 as most
  // pseudo-terminals have it.
  int pixelWidth = 0;
  int pixelHeight = 0;
  // Output post-processing (NL to CR NL) as a fresh terminal has it. Off,
  // the bytes read are exactly the bytes written before raw mode as well.
  bool postProcessOutput = false;
  // Standard output on the pty (the usual case); otherwise a pipe, and the
  // pty is only the controlling terminal.
  bool stdoutOnPty = true;
  // SIGHUP ignored in the child, so that closing the terminal leaves it
  // alive to notice the failing reads itself.
  bool ignoreHangup = false;
  // The terminal's answers to the program's questions; none: a terminal
  // that never answers.
  std::vector<PtyReply> replies;
};

class PtySession {
 public:
  explicit PtySession(const PtySessionOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Reads output until `text` appears at or after byte `from`. False when
  // the time runs out or the program ends first.
  bool waitForOutput(std::string_view text, std::size_t from = 0, int timeoutMs = 30000);

  // Waits until the program has put the terminal in non-canonical mode.
  bool waitForRawMode(int timeoutMs = 30000);

  // Writes the keys in one write, then waits until the program's read has
  // returned them, so the next keys cannot arrive in the same read. Call it
  // while the program waits for a key (after its last frame is complete).
  bool sendKeys(std::string_view keys, int timeoutMs = 30000);

  // Writes bytes to the terminal as typed, without waiting for a read: a
  // Ctrl+C to a program that reads no keys.
  void type(std::string_view bytes);

  // Waits until the program's main thread sits in write(2) without reading
  // its output meanwhile: a terminal nobody reads has filled up.
  bool waitUntilBlockedInWrite(int timeoutMs = 30000);
  // Waits, still reading nothing, until the program has ended: a key typed
  // meanwhile takes effect before its output can drain.
  bool waitUntilEndedUnread(int timeoutMs = 30000);

  // The pty's current attributes, and those it had when the program started.
  termios attributes() const;
  const termios& initialAttributes() const { return initial_; }

  // Closes the terminal's master side: the program's terminal is gone.
  void hangUp();

  // Gives the terminal a new window size; the kernel sends the program
  // SIGWINCH, as a terminal emulator's resize does.
  void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

  // Sends the program a signal, as kill(1) would.
  void sendSignal(int sig);

  // Waits for the program to end, reading its output; the exit status, or
  // -1 when it was killed by a signal or the time ran out (it is killed).
  int waitForExit(int timeoutMs = 30000);
  // The signal that ended the program; 0 when it exited or still runs.
  int terminationSignal() const;

  const std::string& output() const { return output_; }
  std::string outputFrom(std::size_t from) const { return output_.substr(from); }
  // What came through the pipe when stdout was not the pty.
  const std::string& pipeOutput() const { return pipeOutput_; }
  // What a program reading the terminal next (the shell, once the program
  // has ended) would find there: bytes typed or answered that nobody read.
  std::string unreadInput();

  // Resource use of the ended program (CPU time).
  const rusage& usage() const { return usage_; }

 private:
  long readSyscalls() const;
  void pump(int timeoutMs);
  void answerQuestions();

  pid_t pid_ = -1;
  int master_ = -1;
  int pipe_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
  std::string pipeOutput_;
  rusage usage_{};
  termios initial_{};
  std::vector<PtyReply> replies_;
  std::size_t questionsScanned_ = 0;
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::vector<Pending> pending_;
};

}  // namespace tovi::testing
