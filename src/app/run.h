// The run action of the root command: the --fit repair, then exactly one of
// banner, donation screen, interactive viewer or single picture.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "environment/environment.h"
#include "io/output_sink.h"
#include "terminal/terminal_device.h"

namespace tovi {

struct RunContext {
  Options& opts;
  ProcessValues& values;
  const Environment& env;
  OutputSink& sink;
  // The clock for the banner's year, read only when a banner is printed
  // (it touches the time-zone file).
  int (*year)();
  // The terminal to measure and ask; the process's own when null.
  TerminalDevice* device = nullptr;
};

// fitGiven: whether --fit was on the command line. printHelp writes the
// root command's help screen to ctx.sink.
void runRoot(RunContext& ctx, bool fitGiven, std::vector<std::string>& args,
             const std::function<void()>& printHelp);

// "--fit W picture.png": the bare --fit took "H" and left W behind as a
// positional argument; take the first lone W or H back as the fit value.
void repairFit(bool fitGiven, std::string& fit, std::vector<std::string>& args);

}  // namespace tovi
