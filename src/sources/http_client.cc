#include "sources/http_client.h"

#include <algorithm>

#include <curl/curl.h>

#include <new>

#include "ascii/ascii_case.h"
#include "dynamic_library/shared_library.h"
#include "sources/formats/size_limit.h"

namespace tovi {

// libcurl's entry points, bound from the library at run time.
struct HttpClient::Curl {
  SharedLibrary library{"libcurl.so.4"};
  bool ready = false;
  std::string error;

  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_global_cleanup) globalCleanup = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;

  Curl() {
    if (!library.loaded()) {
      error = library.error();
      return;
    }
    if (!library.bind(globalInit, "curl_global_init") || !library.bind(globalCleanup, "curl_global_cleanup") ||
        !library.bind(easyInit, "curl_easy_init") || !library.bind(setopt, "curl_easy_setopt") ||
        !library.bind(perform, "curl_easy_perform") || !library.bind(getinfo, "curl_easy_getinfo") ||
        !library.bind(cleanup, "curl_easy_cleanup") || !library.bind(strerror, "curl_easy_strerror")) {
      error = library.error();
      return;
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      error = "libcurl initialisation failed";
      return;
    }
    ready = true;
  }

  ~Curl() {
    if (ready) globalCleanup();
  }
};

namespace {

struct BodySink {
  std::vector<std::uint8_t>* body;
  std::size_t limit;
  bool tooLarge = false;
};

// Returning less than was offered makes libcurl abandon the transfer.
extern "C" std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (n > sink->limit - sink->body->size()) {
    sink->tooLarge = true;
    return 0;
  }
  try {
    // Room for the largest body at once: only the pages written cost
    // memory, and growing by copies would hold the old and the new buffer
    // (and leave the old ones in the heap) on the way to the limit.
    std::vector<std::uint8_t>& body = *sink->body;
    if (body.capacity() < sink->limit) body.reserve(sink->limit);
    body.insert(body.end(), reinterpret_cast<std::uint8_t*>(data),
                reinterpret_cast<std::uint8_t*>(data) + n);
  } catch (const std::bad_alloc&) {
    sink->tooLarge = true;
    return 0;
  }
  return n;
}

struct EasyHandle {
  CURL* handle;
  decltype(&curl_easy_cleanup) cleanup;
  ~EasyHandle() {
    if (handle) cleanup(handle);
  }
};

}  // namespace

bool isHttpUrl(std::string_view text) {
  if (!startsWithIgnoringAsciiCase(text, "http://") && !startsWithIgnoringAsciiCase(text, "https://")) return false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

HttpClient::HttpClient(HttpSettings settings, Environment env) : settings_(settings), env_(std::move(env)) {
  if (settings_.maxBodyBytes == 0) settings_.maxBodyBytes = pictureMemoryBudget();
}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::get(const std::string& url) {
  HttpResult result;
  if (!curl_) curl_ = std::make_unique<Curl>();
  if (!curl_->ready) {
    result.error = curl_->error;
    return result;
  }
  const Curl& c = *curl_;
  EasyHandle easy{c.easyInit(), c.cleanup};
  if (!easy.handle) {
    result.error = "libcurl: cannot create a transfer";
    return result;
  }
  BodySink sink{&result.body, settings_.maxBodyBytes};
  CURL* h = easy.handle;
  c.setopt(h, CURLOPT_URL, url.c_str());
  c.setopt(h, CURLOPT_HTTPGET, 1L);
  c.setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
  c.setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.setopt(h, CURLOPT_MAXREDIRS, settings_.maxRedirects);
  // A redirect may lead only to http or https: never to file:, ftp: or any
  // other scheme the library could otherwise reach.
  c.setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  c.setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A response that declares a larger body is refused before it arrives.
  c.setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxBodyBytes));
  c.setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  c.setopt(h, CURLOPT_WRITEDATA, &sink);
  // libcurl takes the proxy for http only from the lower-case variable;
  // the upper-case one is honoured as well, as other HTTP clients do.
  std::string proxy, noProxy;
  if (startsWithIgnoringAsciiCase(url, "http://") && !env_.isSet("http_proxy") && !env_.get("HTTP_PROXY").empty()) {
    proxy = env_.get("HTTP_PROXY");
    noProxy = env_.isSet("no_proxy") ? env_.get("no_proxy") : env_.get("NO_PROXY");
    c.setopt(h, CURLOPT_PROXY, proxy.c_str());
    c.setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  }
  const CURLcode code = c.perform(h);
  c.getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  if (code != CURLE_OK) {
    result.error = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED ? "response body too large"
                                                                      : c.strerror(code);
    result.body.clear();
    result.body.shrink_to_fit();
    return result;
  }
  result.ok = true;
  return result;
}

HttpClient& httpClient(const Environment& env) {
  static HttpClient client(HttpSettings{}, env);
  return client;
}

}  // namespace tovi
