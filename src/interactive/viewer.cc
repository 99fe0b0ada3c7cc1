#include "interactive/viewer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "errors/error_text.h"
#include "image/rotate.h"
#include "interactive/file_list.h"
#include "interactive/frame.h"
#include "interactive/frame_preparer.h"
#include "interactive/zoom.h"
#include "io/file_identity.h"
#include "pixel/picture_protocols.h"
#include "plan/drawing_plan.h"
#include "plan/geometry.h"
#include "plan/layout.h"
#include "sources/formats/size_limit.h"
#include "terminal/answers.h"
#include "terminal/escapes.h"
#include "terminal/multiplexer.h"
#include "terminal/raw_mode.h"
#include "terminal/resize_signal.h"
#include "terminal/restore_on_signal.h"
#include "terminal/terminal.h"
#include "terminal/terminal_device.h"
#include "text/decimal.h"
#include "text/escape_controls.h"

namespace tovi {

namespace {

constexpr std::size_t keyBufferSize = 10;
constexpr std::string_view blankScreen = escapes::eraseScreen;

// The way out: a blank screen. A Kitty picture goes with the erase in the
// terminal itself, but inside tmux or screen the erase is the
// multiplexer's own (it redraws the pane) and the outer terminal keeps the
// last picture over whatever the shell prints next, so it is deleted
// through the multiplexer as each frame does.
std::string closingScreen(const ViewerSettings& settings) {
  std::string out(blankScreen);
  const DrawingPlan screen = runPlan(settings, Route::viewer, pictureProtocols());
  if (screen.pane && screen.protocol != nullptr && screen.protocol->appendRemoval != nullptr) {
    // A picture drawn by placeholders has no placement on the screen to
    // delete: the erase took its cells, and it goes by its id, its data
    // freed.
    std::string removal;
    screen.protocol->appendRemoval(removal, screen, true);
    out += passThrough(removal, *screen.pane);
  }
  return out;
}

// Frames made ahead are a few megabytes each (a Kitty or Sixel frame of a
// full-screen picture); together they may take this part of the budget.
constexpr std::size_t preparedShareOfBudget = 8;

// Waits until fd or one of the wakes' fds is readable, calling the ready
// wakes; false when poll itself fails, or a wake says the loop must end
// (*stopped set).
bool waitForKeyOrWake(int fd, const std::vector<KeyLoopWake>& wakes, bool* stopped) {
  constexpr std::size_t most = 4;
  struct pollfd ready[1 + most] = {};
  const std::size_t count = std::min(wakes.size(), most);
  ready[0] = {fd, POLLIN, 0};
  for (std::size_t i = 0; i < count; ++i) ready[1 + i] = {wakes[i].fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(ready, static_cast<nfds_t>(1 + count), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
      // A signal that came with the key is handled as poll returns, after
      // it looked at the pipe: look again, so that what came first is done
      // first.
      if (ready[1 + i].revents == 0) {
        struct pollfd again = {wakes[i].fd, POLLIN, 0};
        if (::poll(&again, 1, 0) == 1) ready[1 + i].revents = again.revents;
      }
      if (ready[1 + i].revents != 0) {
        ready[1 + i].revents = 0;
        if (!wakes[i].ready()) {
          *stopped = true;
          return false;
        }
      }
    }
    // A key that came meanwhile is read now; otherwise wait again.
    if (ready[0].revents != 0) return true;
  }
}

// The bytes that follow a lone ESC within the wait, read into `more`; 0
// when none came (it was the Escape key).
std::size_t restOfSequence(int fd, std::uint8_t* more, std::size_t room,
                           const KeyLoopLimits& limits) {
  struct pollfd ready = {fd, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + limits.escapeWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return 0;
    const ssize_t got = ::read(fd, more, room);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

// What the viewer shows and how: the picture, its zoom, and the picture
// decoded at full resolution while zoomed in.
class Viewer {
 public:
  Viewer(const std::vector<std::string>& files, ViewerSettings& settings,
         const FrameWriter& writeOut)
      : files_(files),
        settings_(settings),
        writeOut_(writeOut),
        ahead_(aheadFrom(settings)),
        preparer_(files, makeAhead(files, ahead_),
                  pictureMemoryBudget() / preparedShareOfBudget) {}

  void draw() {
    if (zoom_.zoomed()) {
      drawZoomed();
    } else {
      drawFitted();
    }
  }

  // The window has a new size: measured again (fit), and the picture
  // drawn again for it. Frames made for cells of another size are dropped.
  // A pipe's picture cannot be read again: it stays as it was drawn.
  void resized(const FitToWindow& fit, const AskTerminal& ask) {
    if (fit) {
      const CellSize cell = settings_.cell;
      const auto geometry = settings_.terminal.sixelGeometry();
      fit(settings_, ask);
      if (settings_.cell.width != cell.width || settings_.cell.height != cell.height ||
          settings_.cell.measured != cell.measured || settings_.terminal.sixelGeometry() != geometry) {
        ahead_->set(settings_);
        preparer_.forget();
        // What is held for zooming was decoded for the old cells.
        source_.reset();
      }
    }
    const std::optional<FileVersion> version = fileVersion(files_[index_]);
    if (version && !version->regular) return;
    draw();
  }

  // No frame is made ahead from now on; true when one is still under way.
  bool stop() { return preparer_.stop(); }

  // The frame wanted on screen has bytes to write: they are written, and
  // once it is all there the frames around it are made ahead. True once a
  // frame is whole on screen.
  bool collect() {
    std::string out;
    const bool complete = preparer_.collect(out);
    if (!wanting_) return false;
    cut_.saw(out);
    writeOut_(out);
    if (!complete) return false;
    wanting_ = false;
    preparer_.prepare(index_, neighbours(), wantedW_, wantedH_);
    // Keys for the picture that came while it was made act on it now.
    std::vector<KeyAction> held;
    held.swap(held_);
    for (const KeyAction action : held) act(action);
    return true;
  }

  // A frame is being made for the screen.
  bool drawing() const { return wanting_; }

  // The readable end that says collect() has something.
  int frameFd() const { return preparer_.wakeFd(); }

  // Waits until the frame wanted on screen is all written: without a
  // keyboard nothing can abandon it.
  void finishFrame() {
    while (wanting_) {
      struct pollfd ready = {preparer_.wakeFd(), POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
      collect();
    }
  }

  // The frame wanted on screen is given up; a picture it left open is
  // ended, so that the terminal reads what follows as it is.
  void giveUpFrame() {
    if (!wanting_) return;
    wanting_ = false;
    preparer_.giveUpWanted();
    std::string out;
    cut_.close(out, settings_);
    if (!out.empty()) writeOut_(out);
  }

  void act(KeyAction action) {
    const bool step = action == KeyAction::next || action == KeyAction::previous;
    // Zooming and panning act on the picture on screen, which is not all
    // there yet: they wait for it, in the order typed (its last bytes may
    // be on screen before the frame is known to be whole, and a key typed
    // as it appears is meant for it). A step leaves that picture, and what
    // waited for it goes.
    if (wanting_ && !step) {
      if (action != KeyAction::ignore && held_.size() < maxHeldKeys) held_.push_back(action);
      return;
    }
    if (step) held_.clear();
    switch (action) {
      case KeyAction::next:
      case KeyAction::previous:
        if (stepWithin(files_.size(), index_, action)) backToFitted();
        break;
      case KeyAction::zoomIn:
        zoomIn();
        break;
      case KeyAction::zoomOut:
        if (!zoom_.zoomed()) break;
        if (--zoom_.level == 0) {
          backToFitted();
        } else {
          drawZoomed();
        }
        break;
      case KeyAction::zoomReset:
        if (zoom_.zoomed()) backToFitted();
        break;
      case KeyAction::panUp:
      case KeyAction::panDown:
      case KeyAction::panLeft:
      case KeyAction::panRight:
        panView(action);
        break;
      case KeyAction::quit:
      case KeyAction::ignore:
        break;
    }
  }

 private:
  // A new zoom starts from the middle, and the picture at full resolution
  // is let go: the frames made ahead may need the memory.
  void forgetZoom() {
    zoom_ = {};
    source_.reset();
  }

  void backToFitted() {
    forgetZoom();
    drawFitted();
  }

  // The picture decoded for zooming, and for what.
  struct ZoomSource {
    std::size_t index = 0;
    ReducedPicture picture;
    int percent = 0;  // the zoom it was decoded for
    int termW = 0;
    int termH = 0;
    // Decoded whole, at its own size: no zoom needs it again.
    bool whole = false;
    // The file it was read from, as it was just before: a file changed
    // since (replaced, cut short) is read again.
    std::optional<FileVersion> version;
  };

  // The picture held for zooming still stands for the file.
  bool sourceCurrent() const {
    return source_ && source_->index == index_ && source_->version &&
           fileVersion(files_[index_]) == source_->version;
  }

  // Made on the preparer's threads, from a copy of the settings: a file
  // there is a regular one (they read no other), so the keyboard is not
  // watched and a file that turned into something else is refused.
  // The list is copied: a worker left to finish a frame when the viewer
  // ends may outlive it.
  // The settings change with the window's cells (a new font size): a
  // frame is made with those in force when it starts.
  struct AheadSettings {
    std::mutex mutex;
    std::shared_ptr<const ViewerSettings> current;
    void set(const ViewerSettings& settings) {
      auto ahead = std::make_shared<ViewerSettings>(settings);
      ahead->keyboardFd = -1;
      ahead->regularFilesOnly = true;
      const std::lock_guard lock(mutex);
      current = std::move(ahead);
    }
    std::shared_ptr<const ViewerSettings> get() {
      const std::lock_guard lock(mutex);
      return current;
    }
  };

  static FramePreparer::MakeFrame makeAhead(const std::vector<std::string>& files,
                                            const std::shared_ptr<AheadSettings>& settings) {
    auto list = std::make_shared<const std::vector<std::string>>(files);
    return [list, settings](const FramePreparer::Write& write, std::size_t index, int termW,
                            int termH) {
      writeFrame(write, *settings->get(), *list, index, termW, termH);
    };
  }

  static std::shared_ptr<AheadSettings> aheadFrom(const ViewerSettings& settings) {
    auto ahead = std::make_shared<AheadSettings>();
    ahead->set(settings);
    return ahead;
  }

  // The window in cells as the terminal's record last measured it; 80 x 24
  // when nothing answered.
  std::pair<int, int> windowCells() const {
    const std::optional<WindowSize>& window = settings_.terminal.window;
    return window ? std::pair{window->columns, window->rows}
                  : std::pair{fallbackColumns, fallbackRows};
  }

  std::vector<std::size_t> neighbours() const {
    std::vector<std::size_t> around;
    if (index_ + 1 < files_.size()) around.push_back(index_ + 1);
    if (index_ > 0) around.push_back(index_ - 1);
    return around;
  }

  // A regular file's frame is made on the preparer's threads and written
  // as its pieces come (collect), the keys read meanwhile; a pipe's is made
  // here, given up for a key while it waits for the pipe.
  void drawFitted() {
    const auto [termW, termH] = windowCells();
    const std::optional<FileVersion> version = fileVersion(files_[index_]);
    if (version && version->regular) {
      if (wanting_) {
        std::string out;
        cut_.close(out, settings_);
        if (!out.empty()) writeOut_(out);
      }
      wanting_ = true;
      wantedW_ = termW;
      wantedH_ = termH;
      preparer_.want(index_, termW, termH);
      return;
    }
    giveUpFrame();
    {
      const FramePreparer::DrawingTurn turn(preparer_);
      writeFrame(writeOut_, settings_, files_, index_, termW, termH);
    }
    preparer_.prepare(index_, neighbours(), termW, termH);
  }

  // The picture for a zoom of `percent`, decoded again only when the one
  // held has less detail than that zoom can show. Throws as decoding does.
  const ZoomSource& sourceFor(int percent, int termW, int termH) {
    if (sourceCurrent() &&
        (source_->whole ||
         (source_->percent >= percent && source_->termW == termW && source_->termH == termH))) {
      return *source_;
    }
    source_.reset();
    ZoomSource source;
    source.index = index_;
    source.percent = percent;
    source.termW = termW;
    source.termH = termH;
    source.version = fileVersion(files_[index_]);
    source.picture = decodeForZoom(settings_, files_[index_], percent, termW, termH);
    source.whole = source.picture.image.width() == source.picture.width &&
                   source.picture.image.height() == source.picture.height;
    source_ = std::move(source);
    return *source_;
  }

  std::optional<ZoomView> viewOf(ZoomState& state, const ZoomSource& source, int termW,
                                 int termH) const {
    const Layout fitted =
        planFrame(source.picture.width, source.picture.height, settings_, termW, termH);
    return zoomView(state, fitted, frameRoom(settings_, termW, termH), settings_.rotate);
  }

  void zoomIn() {
    if (zoom_.level + 1 >= zoomLevelCount) return;
    // Only a file can be read again; what a pipe gave is gone.
    if (!zoom_.zoomed()) {
      const std::optional<FileVersion> version = fileVersion(files_[index_]);
      if (!version || !version->regular) return;
    }
    ZoomState wider = zoom_;
    ++wider.level;
    const auto [termW, termH] = windowCells();
    // Zoomed into a file that has changed since: read again, or its error.
    const bool changed = zoom_.zoomed() && !sourceCurrent();
    const FramePreparer::DrawingTurn turn(preparer_);
    try {
      const ZoomSource& source = sourceFor(wider.percent(), termW, termH);
      const std::optional<ZoomView> view = viewOf(wider, source, termW, termH);
      // The new file is shown at the zoom on screen when it cannot go further.
      if (!view) {
        if (changed) drawZoomed();
        return;
      }
      // Nothing more to see once the view is down to two of the picture's
      // pixels across.
      const double turnedW = settings_.rotate.quarter() ? source.picture.height
                                                             : source.picture.width;
      const double turnedH = settings_.rotate.quarter() ? source.picture.width
                                                             : source.picture.height;
      if ((view->turned.right - view->turned.left) * turnedW < 2 ||
          (view->turned.bottom - view->turned.top) * turnedH < 2) {
        if (changed) drawZoomed();
        return;
      }
      zoom_ = wider;
      writeZoomed(source, *view);
    } catch (const std::exception& e) {
      // A file that no longer decodes says so, as any broken file does.
      // One that cannot be read at that size (a JPEG shown reduced): the
      // picture on screen stays as it is.
      if (changed) failZoom(e);
    }
  }

  void drawZoomed() {
    const auto [termW, termH] = windowCells();
    {
      const FramePreparer::DrawingTurn turn(preparer_);
      try {
        const ZoomSource& source = sourceFor(zoom_.percent(), termW, termH);
        if (const std::optional<ZoomView> view = viewOf(zoom_, source, termW, termH)) {
          writeZoomed(source, *view);
          return;
        }
      } catch (const std::exception& e) {
        failZoom(e);
        return;
      }
    }
    // A window too small for any picture: as the fitted frame says.
    backToFitted();
  }

  void panView(KeyAction action) {
    if (!zoom_.zoomed() || !source_) return;
    const auto [termW, termH] = windowCells();
    // A file changed since it was read is read again for the moved view,
    // or its error shown.
    const bool reread = !sourceCurrent();
    if (reread) {
      try {
        const FramePreparer::DrawingTurn turn(preparer_);
        sourceFor(zoom_.percent(), termW, termH);
      } catch (const std::exception& e) {
        failZoom(e);
        return;
      }
    }
    ZoomState moved = zoom_;
    const std::optional<ZoomView> before = viewOf(moved, *source_, termW, termH);
    if (!before) return;
    pan(moved, *before, action);
    const std::optional<ZoomView> after = viewOf(moved, *source_, termW, termH);
    zoom_ = moved;
    // At the picture's edge the view stays, and so does the screen: the
    // same cells showing the same pixels, whatever rounding the fractions
    // picked up on the way.
    const auto drawn = [&](const ZoomView& view) {
      const Image& picture = source_->picture.image;
      const PixelRect part = pixelsOf(view.upright, picture.width(), picture.height());
      return std::tuple{view.width, view.height, part.x, part.y, part.width, part.height};
    };
    if (!reread && after && drawn(*after) == drawn(*before)) return;
    drawZoomed();
  }

  void writeZoomed(const ZoomSource& source, const ZoomView& view) {
    std::string out;
    appendZoomedFrame(out, settings_, files_, index_, source.picture, view, zoom_.percent());
    writeOut_(out);
  }

  void failZoom(const std::exception& e) {
    forgetZoom();
    std::string out;
    appendErrorFrame(out, settings_, exceptionText(e));
    writeOut_(out);
  }

  const std::vector<std::string>& files_;
  ViewerSettings& settings_;
  const FrameWriter& writeOut_;
  std::shared_ptr<AheadSettings> ahead_;
  std::size_t index_ = 0;
  // The frame on screen is not yet all that of index_: it is being made,
  // for a window of wantedW_ x wantedH_.
  bool wanting_ = false;
  int wantedW_ = 0;
  int wantedH_ = 0;
  FrameCut cut_;
  // Zoom and pan keys typed while the frame on screen was being made.
  static constexpr std::size_t maxHeldKeys = 16;
  std::vector<KeyAction> held_;
  ZoomState zoom_;
  std::optional<ZoomSource> source_;
  // Last, so that its worker has stopped before the rest goes.
  FramePreparer preparer_;
};

}  // namespace

bool stepWithin(std::size_t count, std::size_t& index, KeyAction action) {
  if (action == KeyAction::next && index + 1 < count) {
    ++index;
    return true;
  }
  if (action == KeyAction::previous && index > 0) {
    --index;
    return true;
  }
  return false;
}

KeyLoopEnd runKeyLoop(int fd, const std::function<void(KeyAction)>& act,
                      const KeyLoopLimits& limits, const std::vector<KeyLoopWake>& wakes) {
  int failedInARow = 0;
  std::vector<KeyLoopWake> watched;
  for (const KeyLoopWake& wake : wakes) {
    if (wake.fd >= 0) watched.push_back(wake);
  }
  for (;;) {
    bool stopped = false;
    if (!watched.empty() && fd >= 0 && !waitForKeyOrWake(fd, watched, &stopped)) {
      if (stopped) return KeyLoopEnd::stopped;
      if (++failedInARow >= limits.maxFailedReads) return KeyLoopEnd::inputLost;
      std::this_thread::sleep_for(limits.pause);
      continue;
    }
    std::uint8_t keys[keyBufferSize];
    std::memset(keys, 0, sizeof keys);
    const ssize_t n = ::read(fd, keys, sizeof keys);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (++failedInARow >= limits.maxFailedReads) return KeyLoopEnd::inputLost;
      std::this_thread::sleep_for(limits.pause);
      continue;
    }
    failedInARow = 0;
    std::size_t count = static_cast<std::size_t>(n);
    if (count == 1 && keys[0] == 0x1b) count += restOfSequence(fd, keys + 1, sizeof keys - 1, limits);
    const KeyAction action = decodeKeys(keys, count);
    if (action == KeyAction::quit) return KeyLoopEnd::quit;
    act(action);
  }
}

ViewerEnd runInteractiveMode(const std::vector<std::string>& args, const DrawSettings& drawing,
                             OutputSink& sink, const FitToWindow& fitToWindow) {
  // The viewer's output is decoration on a terminal; if that terminal went
  // away, the next key read finds out and ends the viewer.
  const FrameWriter writeOut = [&sink](std::string_view text) { (void)sink.write(text); };
  ViewerSettings settings;
  static_cast<DrawSettings&>(settings) = drawing;

  const FileListing listing = buildFileList(args);
  if (!listing.error.empty()) {
    writeOut("Error reading directory: " + escapeControls(listing.error) + "\n");
    return ViewerEnd::done;
  }
  const std::vector<std::string>& files = listing.files;
  settings.regularFilesOnly = listing.fromDirectory;
  if (files.empty()) {
    writeOut("No images found\n");
    return ViewerEnd::done;
  }

  // The keyboard is taken before the first picture goes up, in keys-only
  // mode: what is typed while a slow first picture is made is not echoed
  // into it, a key gives up a pipe that keeps the picture waiting, and the
  // picture's bytes reach the screen as the terminal's own output settings
  // make them. The signal guard is armed first and disarmed last, declared
  // in this order so that the handle outlives both: a SIGTERM or a Ctrl+C
  // while the first picture is written ends its escape string and puts the
  // terminal back, and no moment in raw mode is without the guard. The
  // viewer goes last, after the terminal is back as it was.
  std::optional<Viewer> viewer;
  ControllingTerminal tty(O_RDONLY);
  // The attributes raw mode will find and put back.
  termios entry{};
  const bool attributes = tty.valid() && ::tcgetattr(tty.fd(), &entry) == 0;
  // SIGTERM, SIGHUP, SIGQUIT and SIGINT end the viewer as quitting does,
  // terminal restored and screen erased, then as the signal would.
  const std::string closing = closingScreen(settings);
  std::optional<RestoreOnSignal> onSignal;
  std::optional<RawMode> raw;
  if (attributes) {
    onSignal.emplace(tty.fd(), entry, closing);
    raw.emplace(tty.fd(), RawMode::Level::keysOnly);
    // From now on a file that keeps us waiting gives way to a key.
    if (raw->active()) settings.keyboardFd = tty.fd();
  }

  // A new window size draws the picture again, without waiting for a key;
  // one since the window was measured is seen here.
  const ResizeSignal resized;
  if (fitToWindow) fitToWindow(settings, {});
  viewer.emplace(files, settings, writeOut);
  viewer->draw();
  // Every way out from here stops the worker first.
  const auto end = [&] {
    return viewer->stop() ? ViewerEnd::frameLeftUnfinished : ViewerEnd::done;
  };

  if (!tty.valid()) {
    viewer->finishFrame();
    writeOut("Error: cannot open terminal for input\n");
    return end();
  }
  if (!attributes || !raw->active()) {
    viewer->finishFrame();
    writeOut("Error: cannot set raw mode\n");
    return end();
  }
  // Keys are read at once, while the first picture is still being made
  // and written, in keys-only mode: its bytes reach the screen as the
  // terminal's output settings make them, and Ctrl+C is still the
  // terminal's interrupt, which the guard handles even while a write is
  // stuck. Full raw mode comes once a frame is whole on screen.
  bool full = false;
  const auto shown = [&] {
    if (full) return true;
    full = raw->makeFull();
    return full;
  };
  // A pipe's first picture was drawn here already.
  if (!viewer->drawing() && !shown()) {
    writeOut("Error: cannot set raw mode\n");
    return end();
  }
  // The terminal asked while the keys are read: the answers come in on the
  // keyboard, read here up to DA1's (keys typed in those milliseconds go
  // with them). Once in the run at most.
  const AskTerminal ask = [&](std::string_view questions) {
    writeOut(questions);
    return readAnswers(tty.fd(), answersComplete, answerBound, nullptr);
  };
  const std::vector<KeyLoopWake> wakes = {
      {resized.fd(),
       [&] {
         resized.drain();
         viewer->resized(fitToWindow, ask);
         return true;
       }},
      {viewer->frameFd(), [&] { return !viewer->collect() || shown(); }},
  };
  const KeyLoopEnd how =
      runKeyLoop(tty.fd(),
                 [&](KeyAction action) {
                   viewer->act(action);
                   // A pipe's picture is drawn before act returns.
                   if (!viewer->drawing()) (void)shown();
                 },
                 {}, wakes);
  viewer->giveUpFrame();
  if (how == KeyLoopEnd::stopped) {
    writeOut("Error: cannot set raw mode\n");
    return end();
  }
  writeOut(closing);
  return end();
}

}  // namespace tovi
