#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/env_defaults.h"
#include "app/output_driver.h"
#include "app/run.h"
#include "errors/fatal.h"
#include "info/banner.h"
#include "io/output_sink.h"
#include "text/escape_controls.h"

namespace {

// Fatal messages are one bare line on standard error. They can echo a file
// name or a value from outside; control characters in those are shown
// escaped so that they can neither drive the terminal nor break the line.
void printFatal(tovi::OutputSink& sink, const char* message) {
  (void)sink.flush();
  const std::string line = tovi::escapeControls(message) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output becomes a write error with a message,
  // not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  tovi::Options opts;
  tovi::ProcessValues values;
  const tovi::Environment env = tovi::Environment::fromProcess();
  tovi::OutputSink sink;
  tovi::RunContext ctx{opts, values, env, sink, tovi::currentYear};

  tovi::RunHooks hooks;
  hooks.preRun = [&](const tovi::cli::Command& cmd) {
    tovi::applyEnvDefaults([&](std::string_view name) { return cmd.changed(name); }, env, opts,
                           values);
  };
  hooks.runRoot = [&](tovi::cli::Command& root, std::vector<std::string>& args) {
    tovi::runRoot(ctx, root.changed("fit"), args, [&] { root.printHelp(sink.stream()); });
  };
  hooks.runVersion = [&] { sink.append(tovi::versionBanner(ctx.year())); };

  std::vector<std::string> args(argv + 1, argv + argc);
  int status = 0;
  try {
    status = tovi::executeCommandLine(args, opts, hooks, sink.stream(), std::cerr);
  } catch (const tovi::Fatal& e) {
    printFatal(sink, e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    printFatal(sink, "out of memory");
    return 1;
  } catch (const std::exception& e) {
    printFatal(sink, e.what());
    return 1;
  }
  // The banner, help screens and completion scripts, held until now. Cut
  // short by a full disk or a closed pipe, they are a failure like any
  // other output's.
  if (int err = sink.flush()) {
    printFatal(sink, tovi::writeErrorText(sink, err).c_str());
    return 1;
  }
  return status;
}
