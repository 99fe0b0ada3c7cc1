#include "app/run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/huge_pages.h"
#include "app/load_picture.h"
#include "app/output_driver.h"
#include "app/settings.h"
#include "app/validate.h"
#include "errors/fatal.h"
#include "info/banner.h"
#include "info/qr_screen.h"
#include "interactive/viewer.h"
#include "io/file_io.h"
#include "pixel/picture_protocols.h"
#include "pixel/rows_made_ahead.h"
#include "plan/drawing_plan.h"
#include "plan/layout.h"
#include "terminal/escapes.h"
#include "terminal/restore_on_signal.h"
#include "terminal/terminal.h"
#include "terminal/terminal_record.h"

namespace tovi {

void repairFit(bool fitGiven, std::string& fit, std::vector<std::string>& args) {
  if (!fitGiven || fit != "H") return;
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == "W" || *it == "H") {
      fit = *it;
      args.erase(it);
      return;
    }
  }
}

namespace {

// After the picture: the one line that tells why tmux shows nothing. The
// run still succeeds, its output written.
void warnAboutMultiplexer(const TerminalProfile& terminal, OutputSink& sink) {
  const std::string_view warning = multiplexerWarning(terminal);
  if (warning.empty()) return;
  (void)sink.flush();
  (void)writeAll(STDERR_FILENO, warning);
}

// A picture interrupted on a terminal (Ctrl+C, a kill, a closed window)
// would leave it inside the picture's escape string, which swallows what is
// typed next, or inside a colour. While the picture goes to a terminal, those
// signals end the string and the colour first: String Terminator (inside a
// multiplexer also passed through it, to the terminal holding the string),
// then the attributes reset. A file or a pipe gets nothing extra.
void closeOutputOnSignal(std::optional<CloseOutputOnSignal>& guard, bool toStandardOutput,
                         const TerminalProfile& terminal) {
  if (!toStandardOutput || !isTerminal(STDOUT_FILENO)) return;
  std::string closing(escapes::stringTerminator);
  if (terminal.pane) closing += passThrough(escapes::stringTerminator, *terminal.pane);
  closing += escapes::attributesOff;
  guard.emplace(closing);
}

}  // namespace

void runRoot(RunContext& ctx, bool fitGiven, std::vector<std::string>& args,
             const std::function<void()>& printHelp) {
  Options& opts = ctx.opts;
  repairFit(fitGiven, opts.fit, args);
  if (opts.showVersion) {
    ctx.sink.append(versionBanner(ctx.year()));
    return;
  }
  // The one record of the terminal for the whole run; asked at most once,
  // and only when an answer changes what is done.
  SystemTerminal device;
  TerminalRecord terminal(ctx.env, ctx.device ? *ctx.device : device);
  const Questions questions = questionsFor(opts, ctx.values, terminal);
  const Mode mode = validateFlags(opts, terminal, questions);
  if (opts.qr) {
    const TerminalProfile profile = withMultiplexerPane(terminal, ctx.values).terminal;
    {
      std::optional<CloseOutputOnSignal> guard;
      closeOutputOnSignal(guard, true, profile);
      if (int err = showQRCode(profile, ctx.year, ctx.sink)) {
        throw Fatal(writeErrorText(ctx.sink, err));
      }
    }
    warnAboutMultiplexer(profile, ctx.sink);
    return;
  }
  DrawSettings settings = drawSettings(opts, mode, ctx.values, terminal, questions);
  if (opts.interactive) {
    preferHugePages(HeapUse::manyPictures);
    // The viewer's frames fill the window: Sixel ones larger than every
    // terminal draws make the terminal be asked how large it draws them,
    // once in the run, as the single picture does: before the viewer takes
    // the keyboard, or through the viewer when a window grows past that
    // later. On a new window size the record measures the window again and
    // the cells follow it; nothing else is asked again.
    const auto fitToWindow = [&](DrawSettings& s, bool remeasure, const AskTerminal& through) {
      if (remeasure) {
        terminal.remeasureWindow();
        s.terminal.window = terminal.profile().window;
        s.cell = cellSizeAfterResize(ctx.values, s.terminal, s.cell);
        if (!through) return;
      }
      if (s.mode != Mode::sixel || terminal.asked()) return;
      const auto [termW, termH] = s.terminal.window
                                      ? std::pair{s.terminal.window->columns, s.terminal.window->rows}
                                      : std::pair{fallbackColumns, fallbackRows};
      const auto [roomW, roomH] = frameRoom(s, termW, termH);
      if (roomW <= sixelSizeEveryTerminalDraws && roomH <= sixelSizeEveryTerminalDraws) return;
      Questions geometry;
      geometry.sixelGeometry = true;
      terminal.ask(geometry, through);
      s.terminal.answers = terminal.profile().answers;
    };
    fitToWindow(settings, false, {});
    const ViewerEnd end = runInteractiveMode(
        args, settings, ctx.sink,
        [&](DrawSettings& s, const AskTerminal& through) { fitToWindow(s, true, through); });
    warnAboutMultiplexer(settings.terminal, ctx.sink);
    if (end == ViewerEnd::frameLeftUnfinished) {
      // The terminal is back and everything is written; a thread still
      // drawing a neighbour (inside librsvg, say) must not meet the
      // libraries' exit-time cleanup (libxml2 and Xlib free their state
      // then), so the process ends here.
      (void)ctx.sink.flush();
      std::fflush(stderr);
      std::_Exit(0);
    }
    return;
  }
  preferHugePages(HeapUse::onePicture);
  // The window as the record measured it; 80 x 24 when nothing answered.
  const std::pair<int, int> terminalSize =
      settings.terminal.window ? std::pair{settings.terminal.window->columns, settings.terminal.window->rows}
                               : std::pair{fallbackColumns, fallbackRows};
  // One plan, made from the picture's full size: the decoder's target when
  // it asks (a large JPEG), and the drawn size. Made again for another
  // size: the clipboard may offer a picture that fails after its header,
  // and then another.
  std::optional<Layout> layout;
  std::optional<DrawingPlan> drawing;
  std::pair<int, int> plannedFor;
  const auto plan = [&](int w, int h) -> const Layout& {
    if (!layout || plannedFor != std::pair{w, h}) {
      const auto [termW, termH] = terminalSize;
      layout = planPicture(w, h, settings, termW, termH);
      plannedFor = {w, h};
      // A Sixel picture larger than every terminal draws: the terminal is
      // asked how large it may be (if this run has not asked it already),
      // and the plan made again within that.
      if (settings.mode == Mode::sixel && !terminal.asked() &&
          (layout->width > sixelSizeEveryTerminalDraws ||
           layout->height > sixelSizeEveryTerminalDraws)) {
        Questions geometry;
        geometry.sixelGeometry = true;
        terminal.ask(geometry);
        settings.terminal.answers = terminal.profile().answers;
        layout = planPicture(w, h, settings, termW, termH);
      }
      drawing = drawingPlan(settings, *layout, Route::single, pictureProtocols());
      checkPlannedGrid(*drawing, settings);
    }
    return *layout;
  };
  const TargetSize target = [&](int w, int h) {
    const Layout& planned = plan(w, h);
    return std::pair{planned.decodeWidth, planned.decodeHeight};
  };
  const TargetSize shown = [&](int w, int h) {
    const Layout& planned = plan(w, h);
    return std::pair{planned.shownWidth, planned.shownHeight};
  };
  // A Kitty picture's rows are resampled and filtered while its JPEG is
  // decoded, where its plan says so; it is written once the decode has
  // ended well, as a picture drawn whole is.
  PngRowsWhileDecoding rowsAhead([&](int w, int h) -> const DrawingPlan& {
    plan(w, h);
    return *drawing;
  });
  std::optional<FileIdentity> source;
  std::optional<ReducedPicture> picture =
      loadPicture(args, PictureSource{opts.paste, opts.input}, target, ctx.env, &source, &shown,
                  &rowsAhead);
  if (!picture) {
    ctx.sink.append(versionBanner(ctx.year()));
    printHelp();
    return;
  }
  {
    std::optional<CloseOutputOnSignal> guard;
    plan(picture->width, picture->height);
    drawing->rowsAhead = drawing->rowsWhileDecoding ? rowsAhead.finish() : nullptr;
    closeOutputOnSignal(guard, opts.output.empty() || drawing->unit == BoxUnit::pixels,
                        settings.terminal);
    renderAndOutput(picture->image, *drawing, settings, opts.output, ctx.sink, source);
  }
  warnAboutMultiplexer(settings.terminal, ctx.sink);
}

}  // namespace tovi
