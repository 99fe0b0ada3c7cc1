#include "app/run.h"

#include <unistd.h>

#include <optional>
#include <utility>

#include "app/huge_pages.h"
#include "app/load_picture.h"
#include "app/output_driver.h"
#include "app/settings.h"
#include "app/validate.h"
#include "info/banner.h"
#include "info/qr_screen.h"
#include "interactive/viewer.h"
#include "io/file_io.h"
#include "plan/layout.h"
#include "terminal/escapes.h"
#include "terminal/restore_on_signal.h"
#include "terminal/terminal.h"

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
  validateFlags(opts, ctx.env);
  if (opts.qr) {
    TerminalProfile terminal = TerminalProfile::fromEnvironment(ctx.env);
    attachMultiplexerPane(terminal, ctx.values, ctx.env);
    {
      std::optional<CloseOutputOnSignal> guard;
      closeOutputOnSignal(guard, true, terminal);
      showQRCode(terminal, ctx.year, ctx.sink);
    }
    warnAboutMultiplexer(terminal, ctx.sink);
    return;
  }
  const DrawSettings settings = drawSettings(opts, ctx.values, ctx.env);
  if (opts.interactive) {
    preferHugePages(HeapUse::manyPictures);
    runInteractiveMode(args, settings, ctx.sink);
    warnAboutMultiplexer(settings.terminal, ctx.sink);
    return;
  }
  preferHugePages(HeapUse::onePicture);
  // Measured once, when first needed: by the decoder sizing a reduced
  // JPEG, or by the output.
  std::optional<std::pair<int, int>> terminal;
  const auto terminalSize = [&] {
    if (!terminal) terminal = getTerminalSize();
    return *terminal;
  };
  // One plan, made from the picture's full size: the decoder's target when
  // it asks (a large JPEG), and the drawn size. Made again for another
  // size: the clipboard may offer a picture that fails after its header,
  // and then another.
  std::optional<Layout> layout;
  std::pair<int, int> plannedFor;
  const auto plan = [&](int w, int h) -> const Layout& {
    if (!layout || plannedFor != std::pair{w, h}) {
      const auto [termW, termH] = terminalSize();
      layout = planPicture(w, h, settings, termW, termH);
      plannedFor = {w, h};
      checkPlannedGrid(*layout, settings);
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
  std::optional<FileIdentity> source;
  std::optional<ReducedPicture> picture = loadPicture(
      args, PictureSource{opts.paste, opts.input}, target, ctx.env, &source, &shown);
  if (!picture) {
    ctx.sink.append(versionBanner(ctx.year()));
    printHelp();
    return;
  }
  {
    std::optional<CloseOutputOnSignal> guard;
    closeOutputOnSignal(guard, opts.output.empty() || isPixelMode(settings.mode), settings.terminal);
    renderAndOutput(picture->image, plan(picture->width, picture->height), settings, opts.output,
                    ctx.sink, source);
  }
  warnAboutMultiplexer(settings.terminal, ctx.sink);
}

}  // namespace tovi
