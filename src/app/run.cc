#include "app/run.h"

#include <optional>
#include <utility>

#include "app/output_driver.h"
#include "app/validate.h"
#include "errors/fatal.h"
#include "info/banner.h"
#include "info/qr_screen.h"
#include "interactive/viewer.h"
#include "pixel/geometry.h"
#include "sources/load_image.h"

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
    ctx.out << versionBanner(ctx.year());
    return;
  }
  validateFlags(opts, ctx.env);
  if (opts.qr) {
    ctx.out.flush();
    showQRCode(ctx.env, ctx.year);
    return;
  }
  if (opts.interactive) {
    ctx.out.flush();
    runInteractiveMode(args, opts, ctx.values, ctx.env);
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
    return outputResizeTarget(w, h, opts, ctx.values, termW, termH);
  };
  std::optional<ReducedPicture> picture = loadPicture(args, opts, target, ctx.env);
  if (!picture) {
    ctx.out << versionBanner(ctx.year());
    printHelp();
    return;
  }
  ctx.out.flush();
  const auto [termW, termH] = terminalSize();
  renderAndOutput(picture->image, picture->width, picture->height, opts, ctx.values, ctx.env, termW, termH);
}

}  // namespace tovi
