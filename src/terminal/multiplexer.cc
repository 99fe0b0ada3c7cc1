#include "terminal/multiplexer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <vector>

#include "terminal/escapes.h"
#include "terminal/sixel_strips.h"
#include "text/decimal.h"

extern char** environ;

namespace tovi {

namespace {

// What display-message prints: the option that decides whether pictures
// pass, where the pane is, its cursor, the client's cell height, the
// status lines that may sit above the panes, the client's cell width, and
// what tmux knows of the client's terminal.
constexpr const char* paneQueryFormat =
    "#{allow-passthrough}\t#{pane_top}\t#{pane_left}\t#{pane_height}\t#{cursor_x}\t#{cursor_y}\t"
    "#{client_cell_height}\t#{status}\t#{status-position}\t#{client_cell_width}\t"
    "#{client_termtype}\t#{client_termfeatures}";

int toInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : -1;
}

// CSI row ; column H, both counted from 1.
void appendCursorTo(std::string& out, int row, int column) {
  out += escapes::controlSequence;
  appendInt(out, row + 1);
  out += ';';
  appendInt(out, column + 1);
  out += 'H';
}

// tmux keeps a DCS string in an input buffer that doubles up to 1 MiB
// (up to 3.5a; from 3.6 the default and least value of input-buffer-size),
// one byte of it for a closing NUL. It holds the string's "tmux;" and the
// sequences with every doubled ESC stored once; a longer string is dropped
// whole, silently.
constexpr std::size_t tmuxLongestPassthrough = (std::size_t{1} << 20) - 1 - 5;
// The longest strip a Sixel picture too long for one string is cut into.
constexpr std::size_t tmuxSixelStripBytes = 256 << 10;

// The outer cursor saved, moved to (row, column) of the outer terminal, the
// sequences, the cursor restored: all in one passthrough.
void appendPlaced(std::string& out, std::string_view sequences, int row, int column,
                  const MultiplexerPane& pane) {
  std::string inner(escapes::saveCursor);
  if (pane.multiplexer == Multiplexer::tmux) appendCursorTo(inner, row, column);
  inner += sequences;
  inner += escapes::restoreCursor;
  out += passThrough(inner, pane);
}

// The picture placed at (row, column) in one passthrough, or inside tmux,
// when that would pass its buffer, in several, each placed on its own:
// tmux writes its own attributes, modes and cursor between two strings, so
// each must be whole escapes and put the cursor back where its escapes
// draw (kitty places a picture where the cursor is at its last chunk). A
// Sixel picture goes in strips that are pictures of their own, one per
// string, each at its cell row; anything else in one string per escape
// ended by ST (each Kitty chunk in a string of its own).
std::string placedPicture(std::string_view sequences, int row, int column,
                          const MultiplexerPane& pane) {
  std::string out;
  const std::size_t placing = escapes::saveCursor.size() + 24 + escapes::restoreCursor.size();
  if (pane.multiplexer != Multiplexer::tmux || sequences.size() + placing <= tmuxLongestPassthrough) {
    appendPlaced(out, sequences, row, column, pane);
    return out;
  }
  out.reserve(sequences.size() + sequences.size() / 64 + 64);
  const auto placeStrip = [&](std::string_view strip, int cellRow) {
    appendPlaced(out, strip, row + cellRow, column, pane);
  };
  if (forEachSixelStrip(sequences, pane.cellHeight, tmuxSixelStripBytes, placeStrip)) return out;
  for (std::size_t start = 0; start < sequences.size();) {
    const std::size_t terminator = sequences.find(escapes::stringTerminator, start);
    const std::size_t end = terminator == std::string_view::npos
                                ? sequences.size()
                                : terminator + escapes::stringTerminator.size();
    appendPlaced(out, sequences.substr(start, end - start), row, column, pane);
    start = end;
  }
  return out;
}

// Runs argv with standard output on a pipe; what it printed, or nothing
// when it could not start, failed, or took longer than two seconds.
std::optional<std::string> runAndRead(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }

  std::string out;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p {fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<MultiplexerPane> parseTmuxPane(std::string_view answer) {
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = answer.find('\t', start);
    fields.push_back(answer.substr(start, tab == std::string_view::npos ? answer.npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 12) return std::nullopt;
  MultiplexerPane pane;
  // "1" or "on" (and "all" in later versions) let pictures through; an
  // empty value is a tmux that predates the option and lets them through.
  pane.multiplexer = Multiplexer::tmux;
  pane.passthrough = fields[0] != "0" && fields[0] != "off";
  pane.top = toInt(fields[1]);
  pane.left = toInt(fields[2]);
  pane.height = toInt(fields[3]);
  pane.cursorX = toInt(fields[4]);
  pane.cursorY = toInt(fields[5]);
  if (pane.top < 0 || pane.left < 0 || pane.height < 0 || pane.cursorX < 0 || pane.cursorY < 0) {
    return std::nullopt;
  }
  pane.cellHeight = std::max(toInt(fields[6]), 0);
  pane.cellWidth = std::max(toInt(fields[9]), 0);
  // status is "off", "on" (one line) or the number of lines.
  int statusLines = fields[7] == "on" ? 1 : std::max(toInt(fields[7]), 0);
  if (fields[8] == "top") pane.top += statusLines;
  pane.outerTerminalType = std::string(fields[10]);
  pane.outerTerminalFeatures = std::string(fields[11]);
  return pane;
}

bool MultiplexerPane::outerTrueColour() const {
  std::string_view features = outerTerminalFeatures;
  for (;;) {
    const std::size_t comma = features.find(',');
    if (features.substr(0, comma) == "RGB") return true;
    if (comma == std::string_view::npos) return false;
    features.remove_prefix(comma + 1);
  }
}

Multiplexer multiplexerOf(const Environment& env) {
  if (!env.get("TMUX").empty()) return Multiplexer::tmux;
  if (!env.get("STY").empty()) return Multiplexer::screen;
  return Multiplexer::none;
}

std::optional<MultiplexerPane> queryMultiplexerPane(const Environment& env) {
  switch (multiplexerOf(env)) {
    case Multiplexer::tmux:
      return queryTmuxPane(env);
    case Multiplexer::screen: {
      // screen keeps the outer cursor where the window's is, so nothing
      // need be asked; it knows no pixel sizes either.
      MultiplexerPane window;
      window.multiplexer = Multiplexer::screen;
      return window;
    }
    case Multiplexer::none:
      break;
  }
  return std::nullopt;
}

std::optional<MultiplexerPane> queryTmuxPane(const Environment& env) {
  if (env.get("TMUX").empty()) return std::nullopt;
  std::vector<std::string> argv = {"tmux", "display-message", "-p"};
  const std::string pane = env.get("TMUX_PANE");
  if (!pane.empty()) {
    argv.push_back("-t");
    argv.push_back(pane);
  }
  argv.push_back(paneQueryFormat);
  const std::optional<std::string> answer = runAndRead(argv);
  if (!answer) return std::nullopt;
  return parseTmuxPane(*answer);
}

std::string tmuxPassthrough(std::string_view sequences) {
  std::string out(escapes::tmuxPassthroughStart);
  out.reserve(out.size() + sequences.size() + sequences.size() / 64 + 2);
  for (char c : sequences) {
    if (c == escapes::escape) out += escapes::escape;
    out += c;
  }
  out += escapes::stringTerminator;
  return out;
}

std::string screenPassthrough(std::string_view sequences) {
  constexpr std::size_t longestStringBytes = 512;
  const std::string_view open = escapes::deviceControlString;
  std::string out(open);
  std::size_t run = 0;
  for (char c : sequences) {
    if (c == escapes::escape) {
      out += escapes::screenEscapeAndEnd;
      out += open;
      run = 0;
      continue;
    }
    if (run == longestStringBytes) {
      out += escapes::stringTerminator;
      out += open;
      run = 0;
    }
    out += c;
    ++run;
  }
  out += escapes::stringTerminator;
  return out;
}

std::string passThrough(std::string_view sequences, const MultiplexerPane& pane) {
  return pane.multiplexer == Multiplexer::screen ? screenPassthrough(sequences)
                                                 : tmuxPassthrough(sequences);
}

std::string pictureAtCursor(std::string_view sequences, int rows, const MultiplexerPane& pane) {
  std::string out;
  int row = pane.cursorY;
  int column = pane.cursorX;
  // screen's cursor is not known, so room is always made: the line feeds
  // scroll only when the picture would not fit.
  const bool makeRoom = pane.multiplexer == Multiplexer::screen ||
                        (pane.height > 0 && row + rows > pane.height - 1);
  if (makeRoom) {
    // Line feeds scroll the pane (and the outer terminal's copy of it) until
    // the picture fits, then the cursor goes back up to where it will start.
    out.append(static_cast<std::size_t>(rows), '\n');
    // tmux holds scrolls back until its next flush, which a passthrough does
    // not force: the picture would be drawn, then scrolled away with the
    // lines. Setting the scroll region (to the whole pane, as a shell has
    // it) flushes them; it homes the cursor, so the pane's cursor is saved
    // and restored around it.
    out += escapes::saveCursor;
    out += escapes::wholeScrollRegion;
    out += escapes::restoreCursor;
    out += escapes::controlSequence;
    appendInt(out, rows);
    out += 'A';
    row = std::max(pane.height - 1 - rows, 0);
    column = 0;
  }
  out += placedPicture(sequences, pane.top + row, pane.left + column, pane);
  out.append(static_cast<std::size_t>(rows), '\n');
  return out;
}

int pictureRows(int pixelHeight, const MultiplexerPane& pane) {
  const int cell = pane.cellHeight > 0 ? pane.cellHeight : 20;
  return pixelHeight <= 0 ? 0 : (pixelHeight + cell - 1) / cell;
}

std::string sequencesThroughPane(std::string_view sequences, const MultiplexerPane& pane) {
  return placedPicture(sequences, pane.top + pane.cursorY, pane.left + pane.cursorX, pane);
}

std::string pictureAtHome(std::string_view sequences, const MultiplexerPane& pane) {
  return placedPicture(sequences, pane.top, pane.left, pane);
}

}  // namespace tovi
