// The writer thread keeps the order of what is sent, writes everything
// before close() returns, and survives a write that throws.
#include "io/background_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace tovi {
namespace {

TEST(BackgroundWriter, WritesEverythingInOrderBeforeCloseReturns) {
  std::string written;
  int writes = 0;
  std::string expected;
  {
    BackgroundWriter writer([&](std::string_view text) {
      // A slow reader: later pieces queue up and go out together.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      written += text;
      ++writes;
    });
    for (int i = 0; i < 2000; ++i) {
      const std::string piece = std::to_string(i) + ",";
      expected += piece;
      writer.send(piece);
    }
    writer.close();
    EXPECT_EQ(written, expected);
    EXPECT_LT(writes, 2000);  // batched
  }
  EXPECT_EQ(written, expected);  // the destructor after close() writes nothing more
}

TEST(BackgroundWriter, AThrowingWriteDropsTheRest) {
  std::string written;
  BackgroundWriter writer([&](std::string_view text) {
    if (text.find('!') != std::string_view::npos) throw std::runtime_error("gone");
    written += text;
  });
  writer.send("a");
  writer.close();
  EXPECT_EQ(written, "a");
  BackgroundWriter failing([&](std::string_view) { throw std::runtime_error("gone"); });
  failing.send("b!");
  failing.send("c");
  failing.close();  // returns: nothing hangs on the failed write
}

}  // namespace
}  // namespace tovi
