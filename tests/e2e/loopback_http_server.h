// A real HTTP server on 127.0.0.1 for the URL tests (a small Python
// program next to this file), started on a free port and ended by its PID
// on every way out.
#pragma once

#include <memory>
#include <string>

#include "e2e/xvfb_session.h"

namespace tovi::testing {

class LoopbackHttpServer {
 public:
  // Serves picturePath under /picture (see loopback_http_server.py for the
  // other paths). With certificate and key files it speaks HTTPS. Null
  // with the reason in whyNot when it does not come up.
  static std::unique_ptr<LoopbackHttpServer> start(const std::string& workDir, const std::string& picturePath,
                                                   std::string& whyNot, const std::string& certFile = "",
                                                   const std::string& keyFile = "");

  // "http://127.0.0.1:PORT" + path (or https).
  std::string url(const std::string& path) const;
  int port() const { return port_; }

 private:
  LoopbackHttpServer(std::unique_ptr<ChildProcess> process, int port, bool tls)
      : process_(std::move(process)), port_(port), tls_(tls) {}

  std::unique_ptr<ChildProcess> process_;
  int port_;
  bool tls_;
};

}  // namespace tovi::testing
