#include "io/quiet_stderr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tovi {
namespace {

// Which file standard error is now.
struct stat stderrFile() {
  struct stat st {};
  EXPECT_EQ(::fstat(STDERR_FILENO, &st), 0);
  return st;
}

bool same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two threads decoding at once open and close their scopes in any order;
// standard error is away while any is open and back after the last.
TEST(QuietStderr, ScopesClosedOutOfOrderBringStandardErrorBack) {
  const struct stat before = stderrFile();
  auto first = std::make_unique<QuietStderr>();
  const struct stat quiet = stderrFile();
  ASSERT_FALSE(same(quiet, before));
  auto second = std::make_unique<QuietStderr>();
  first.reset();
  EXPECT_TRUE(same(stderrFile(), quiet)) << "back while a scope is still open";
  second.reset();
  EXPECT_TRUE(same(stderrFile(), before));
}

}  // namespace
}  // namespace tovi
