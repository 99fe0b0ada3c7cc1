#include "app/run.h"

#include <optional>
#include <utility>

#include "app/load_picture.h"
#include "app/output_driver.h"
#include "app/settings.h"
#include "app/validate.h"
#include "errors/fatal.h"
#include "info/banner.h"
#include "info/qr_screen.h"
#include "interactive/viewer.h"
#include "plan/geometry.h"
#include "plan/layout.h"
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
    showQRCode(ctx.env, ctx.year, ctx.sink);
    return;
  }
  const DrawSettings settings = drawSettings(opts, ctx.values, ctx.env);
  if (opts.interactive) {
    runInteractiveMode(args, settings, ctx.sink);
    return;
  }
  // Measured once, when first needed: by the decoder sizing a reduced
  // JPEG, or by the output.
  std::optional<std::pair<int, int>> terminal;
  const auto terminalSize = [&] {
    if (!terminal) terminal = getTerminalSize();
    return *terminal;
  };
  const TargetSize target = [&](int w, int h) {
    const auto [termW, termH] = terminalSize();
    const Layout layout = planPicture(w, h, settings, termW, termH);
    return std::pair{layout.decodeWidth, layout.decodeHeight};
  };
  std::optional<ReducedPicture> picture = loadPicture(args, PictureSource{opts.paste, opts.input}, target, ctx.env);
  if (!picture) {
    ctx.sink.append(versionBanner(ctx.year()));
    printHelp();
    return;
  }
  const auto [termW, termH] = terminalSize();
  renderAndOutput(picture->image, picture->width, picture->height, settings, opts.output, termW,
                  termH, ctx.sink);
}

}  // namespace tovi
