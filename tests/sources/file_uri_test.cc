// file:// URIs from the clipboard to local paths.
#include "sources/file_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovi {
namespace {

TEST(FileUri, LocalFilesOnlyWithTheirEscapesDecoded) {
  const struct {
    std::string text;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/a/shot.png", "/home/a/shot.png"},
      {"FILE:///tmp/x.png", "/tmp/x.png"},
      {"file://localhost/tmp/x.png", "/tmp/x.png"},
      {"file://LocalHost/tmp/x.png", "/tmp/x.png"},
      {"file:///tmp/my%20shot%2523.png", "/tmp/my shot%23.png"},
      {"file:///tmp/%C3%A9t%c3%a9.png", "/tmp/\xC3\xA9t\xC3\xA9.png"},
      {"file:///tmp/x.png#part", "/tmp/x.png"},
      {"file:///tmp/x.png?query", "/tmp/x.png"},
      // text/uri-list: comments first, one URI a line, CR LF line ends.
      {"# copied\r\nfile:///tmp/a.png\r\nfile:///tmp/b.png\r\n", "/tmp/a.png"},
      // Another machine's file, or not a file URI at all.
      {"file://example.org/tmp/x.png", std::nullopt},
      {"file://127.0.0.1/tmp/x.png", std::nullopt},
      {"file:/tmp/x.png", std::nullopt},
      {"file://", std::nullopt},
      {"/tmp/x.png", std::nullopt},
      {"http://localhost/x.png", std::nullopt},
      {"# only a comment", std::nullopt},
      // Escapes that are not two hex digits, and NUL.
      {"file:///tmp/x%2.png", std::nullopt},
      {"file:///tmp/x%zz.png", std::nullopt},
      {"file:///tmp/x.png%", std::nullopt},
      {"file:///tmp/x%00.png", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localFileOfUri(c.text), c.path) << c.text;
  }
}

}  // namespace
}  // namespace tovi
