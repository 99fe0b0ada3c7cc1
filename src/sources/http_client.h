// The process's one HTTP client. libcurl is loaded on the first request, so
// runs that fetch nothing never pay for it.
//
// Every request is a plain GET with the library's default headers; the
// whole exchange (connecting, redirects, headers, body) has one time limit;
// proxies come from the environment; certificates are verified against the
// system's roots; there is no cookie store; at most ten redirects are
// followed, and only to http and https.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "environment/environment.h"

namespace tovi {

struct HttpSettings {
  std::chrono::milliseconds timeout{15000};
  long maxRedirects = 10;
  // A body larger than this counts as a failed request; by default what
  // one picture may take in memory.
  std::size_t maxBodyBytes = 0;
};

struct HttpResult {
  bool ok = false;            // the exchange completed and the whole body was read
  long status = 0;            // the last response's status code
  std::vector<std::uint8_t> body;
  std::string error;          // why it failed, when !ok
};

class HttpClient {
 public:
  // env is where get() looks for HTTP_PROXY, which libcurl ignores for
  // http; libcurl reads the other proxy variables from the process itself.
  explicit HttpClient(HttpSettings settings = {}, Environment env = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResult get(const std::string& url);

 private:
  struct Curl;
  HttpSettings settings_;
  Environment env_;
  std::unique_ptr<Curl> curl_;  // loaded on first use
};

// The client shared by the whole process, made at the first call with that
// call's environment: the process has one snapshot, taken at start-up.
HttpClient& httpClient(const Environment& env);

// True when the text has the form scheme ":" rest with an http or https
// scheme (in any case) and no white space or control characters.
bool isHttpUrl(std::string_view text);

}  // namespace tovi
