/*
 * Pins errnoText's exact wording, so "Is a directory" must come back lower-cased.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "errors/error_text.h"

TEST(ErrnoText, LowerCasesTheSystemMessage) {
  EXPECT_EQ(tovi::errnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(tovi::errnoText(EISDIR), "is a directory");
}
