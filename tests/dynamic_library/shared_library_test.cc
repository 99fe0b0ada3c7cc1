/*
 * Checks that SharedLibrary finds functions by name in a loaded library, and that a missing
 * function or library is reported through a false result and a message naming it.
 */
#include "dynamic_library/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tovi {
namespace {

TEST(SharedLibrary, BindsFunctionsAndReportsWhatIsMissing) {
  SharedLibrary libc("libc.so.6");
  ASSERT_TRUE(libc.loaded()) << libc.error();
  // A symbol lookup knows nothing of types, so this pointer must match strlen's real signature.
  std::size_t (*length)(const char*) = nullptr;
  ASSERT_TRUE(libc.bind(length, "strlen"));
  EXPECT_EQ(length("tovi"), 4u);

  void (*missing)() = nullptr;
  EXPECT_FALSE(libc.bind(missing, "tovi_no_such_function"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(libc.error().find("tovi_no_such_function"), std::string::npos) << libc.error();

  SharedLibrary absent("libtovi-absent.so.9");
  EXPECT_FALSE(absent.loaded());
  EXPECT_NE(absent.error().find("libtovi-absent.so.9"), std::string::npos) << absent.error();
  // Binding on a library that did not load fails even for strlen, a function that exists
  // elsewhere.
  EXPECT_FALSE(absent.bind(missing, "strlen"));
}

}  // namespace
}  // namespace tovi
