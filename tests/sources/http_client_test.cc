// The HTTP client against a real loopback server: time limit, body limit,
// redirects and the schemes they may lead to.
#include "sources/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e/loopback_http_server.h"
#include "e2e/run_binary.h"
#include "support/scratch_dir.h"

namespace tovi {
namespace {

using testing::LoopbackHttpServer;

TEST(HttpClient, FetchesFollowsAndGivesUp) {
  testing::ScratchDir dir("tovi-http");
  const std::string picture = testing::dataPath("app/quad.png");
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir.path(), picture, whyNot);
  ASSERT_TRUE(server) << whyNot;

  HttpClient client(HttpSettings{std::chrono::milliseconds(800), 10, 1 << 20});
  const auto size = std::filesystem::file_size(picture);

  HttpResult ok = client.get(server->url("/picture"));
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body.size(), size);

  // The status is not judged here: a 404 page is a body like any other.
  HttpResult missing = client.get(server->url("/missing"));
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(std::string(missing.body.begin(), missing.body.end()).find("Not Found"), std::string::npos);

  HttpResult ten = client.get(server->url("/redirect/10"));
  EXPECT_TRUE(ten.ok) << ten.error;
  EXPECT_EQ(ten.body.size(), size);
  EXPECT_FALSE(client.get(server->url("/redirect/11")).ok);

  HttpResult toFile = client.get(server->url("/to-file"));
  EXPECT_FALSE(toFile.ok);
  EXPECT_TRUE(toFile.body.empty());

  const auto start = std::chrono::steady_clock::now();
  HttpResult never = client.get(server->url("/never"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(never.ok);
  EXPECT_GE(took, std::chrono::milliseconds(700));
  EXPECT_LT(took, std::chrono::seconds(5));

  HttpResult endless = client.get(server->url("/endless"));
  EXPECT_FALSE(endless.ok);
  EXPECT_EQ(endless.error, "response body too large");
  EXPECT_TRUE(endless.body.empty());
}

// Proxies come from the environment, upper-case names included.
TEST(HttpClient, ProxyFromTheEnvironment) {
  testing::ScratchDir dir("tovi-http");
  const std::string picture = testing::dataPath("app/quad.png");
  std::string whyNot;
  auto server = LoopbackHttpServer::start(dir.path(), picture, whyNot);
  ASSERT_TRUE(server) << whyNot;
  const HttpSettings settings{std::chrono::milliseconds(3000), 10, 1 << 20};
  const std::string closedProxy = "http://127.0.0.1:1";

  // Through the proxy: the target host is never looked up.
  HttpClient viaProxy(settings, Environment({{"HTTP_PROXY", server->url("")}}));
  HttpResult proxied = viaProxy.get("http://picture.test/picture");
  EXPECT_TRUE(proxied.ok) << proxied.error;
  EXPECT_EQ(proxied.body.size(), std::filesystem::file_size(picture));

  HttpClient deadProxy(settings, Environment({{"HTTP_PROXY", closedProxy}}));
  EXPECT_FALSE(deadProxy.get(server->url("/picture")).ok);

  HttpClient bypass(settings, Environment({{"HTTP_PROXY", closedProxy}, {"NO_PROXY", "127.0.0.1"}}));
  HttpResult direct = bypass.get(server->url("/picture"));
  EXPECT_TRUE(direct.ok) << direct.error;
}

// The process's one client takes its proxies from the environment it is
// made with, not from the process's. It keeps that environment for the
// rest of the process, so the proxy here lives as long (a repeated run
// finds it still there).
TEST(HttpClient, SharedClientUsesTheEnvironmentItIsGiven) {
  static testing::ScratchDir dir("tovi-http");
  static const std::string picture = testing::dataPath("app/quad.png");
  static std::string whyNot;
  static const auto server = LoopbackHttpServer::start(dir.path(), picture, whyNot);
  ASSERT_TRUE(server) << whyNot;

  HttpClient& shared = httpClient(Environment({{"HTTP_PROXY", server->url("")}}));
  HttpResult proxied = shared.get("http://picture.test/picture");
  EXPECT_TRUE(proxied.ok) << proxied.error;
  EXPECT_EQ(proxied.body.size(), std::filesystem::file_size(picture));
  EXPECT_EQ(&httpClient(Environment()), &shared);
}

TEST(HttpClient, OnlyHttpAndHttpsUrls) {
  const struct {
    const char* text;
    bool url;
  } cases[] = {
      {"http://127.0.0.1/a.png", true}, {"HTTPS://127.0.0.1/", true},   {"hTtP://x", true},
      {"file:///etc/passwd", false},    {"ftp://127.0.0.1/a", false},    {"http:/x", false},
      {"httpx://x", false},             {"http://a b", false},           {"http://x\n", false},
      {"/tmp/http://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHttpUrl(c.text), c.url) << c.text;
}

}  // namespace
}  // namespace tovi
