/*
 * Starts a Python server as a child process and learns its port through a file: start passes the
 * file's path on the command line, then polls until a positive number can be read from it. The
 * object then owns the process, and url builds addresses from the port and scheme fixed at that
 * point.
 */
#include "e2e/loopback_http_server.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tovi::testing {

std::unique_ptr<LoopbackHttpServer> LoopbackHttpServer::start(const std::string& workDir,
                                                              const std::string& picturePath, std::string& whyNot,
                                                              const std::string& certFile,
                                                              const std::string& keyFile) {
  if (!haveProgram("python3")) {
    whyNot = "python3 is not installed (scripts/setup installs it)";
    return nullptr;
  }
  const bool tls = !certFile.empty();
  // The PID and the -tls suffix keep parallel test processes, and a plain and a TLS server, apart
  // in one workDir. A leftover file is removed, or its old port would be taken for the new one.
  const std::string portFile = workDir + "/http-port-" + std::to_string(::getpid()) + (tls ? "-tls" : "");
  ::unlink(portFile.c_str());
  std::vector<std::string> argv = {"python3", std::string(TOVI_SOURCE_DIR) + "/tests/e2e/loopback_http_server.py",
                                   "--picture", picturePath, "--port-file", portFile};
  if (tls) argv.insert(argv.end(), {"--cert", certFile, "--key", keyFile});
  const char* path = std::getenv("PATH");
  auto process = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{{"PATH", path ? path : ""}},
                                                workDir + "/http-server.log");
  // At most 200 waits of 25 ms, about 5 seconds.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) return std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer(std::move(process), port, tls));
    if (!process->running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  whyNot = "the loopback HTTP server did not start (see " + workDir + "/http-server.log)";
  return nullptr;
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tovi::testing
