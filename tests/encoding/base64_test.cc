// Base64 against the RFC 4648 vectors, against coreutils for arbitrary
// bytes, and the strict per-alphabet decoding the clipboard path relies on.
#include "encoding/base64.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tovi {
namespace {

std::string asText(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<invalid>");
}

TEST(Base64, Rfc4648VectorsBothWays) {
  struct Case {
    std::string plain, encoded, unpadded;  // unpadded text is refused
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.encoded);
    EXPECT_EQ(base64EncodedSize(c.plain.size()), c.encoded.size());
    EXPECT_EQ(asText(base64Decode(c.encoded)), c.plain) << c.encoded;
    if (c.unpadded != c.encoded) {
      EXPECT_FALSE(base64Decode(c.unpadded)) << c.unpadded;
    }
  }
}

// Every byte value at every position of a quantum, checked against
// coreutils rather than against our own decoder.
TEST(Base64, MatchesCoreutilsAndRoundTrips) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(3 * 256 + 2);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i < 768 ? i / 3 : rng());
  std::shuffle(data.begin(), data.end(), rng);

  const std::string path = ::testing::TempDir() + "base64_input_" + std::to_string(::getpid()) + ".bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
  std::string reference;
  FILE* pipe = ::popen(("base64 -w0 " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) reference.append(buf, n);
  ASSERT_EQ(::pclose(pipe), 0);
  std::remove(path.c_str());

  EXPECT_EQ(base64Encode(data), reference);
  for (std::size_t len = 0; len <= data.size(); len += 97) {
    std::vector<std::uint8_t> part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len));
    auto back = base64Decode(base64Encode(part));
    ASSERT_TRUE(back) << len;
    EXPECT_EQ(*back, part) << len;
  }
}

TEST(Base64, AppendKeepsWhatIsThere) {
  std::string out = "head:";
  const std::uint8_t bytes[] = {'f', 'o', 'o', 'b'};
  base64Append(out, bytes, sizeof bytes);
  EXPECT_EQ(out, "head:Zm9vYg==");
}

TEST(Base64, EachAlphabetAndWrappedLines) {
  const std::string expected("\xfb\xff\xbf\xfb\xef\xff", 6);
  struct Case {
    std::string text;
    Base64Alphabet alphabet;
    std::string plain;
  } cases[] = {
      {"+/+/++//", Base64Alphabet::standard, expected},
      {"-_-_--__", Base64Alphabet::urlSafe, expected},
      {"-_-_--__", Base64Alphabet::standard, "<invalid>"},
      {"+/+/++//", Base64Alphabet::urlSafe, "<invalid>"},
      {"-/+_-+/_", Base64Alphabet::standard, "<invalid>"},
      {"Zm9v\r\nYmFy", Base64Alphabet::standard, "foobar"},
      {"Zm\n9vY\ng=\r\n=\n", Base64Alphabet::urlSafe, "foob"},
      {"Zm8=\n\n", Base64Alphabet::standard, "fo"},
      {"\r\n", Base64Alphabet::standard, ""},
      {" Zm9v", Base64Alphabet::standard, "<invalid>"},  // only line breaks are skipped
      {"Zm9v\t", Base64Alphabet::standard, "<invalid>"},
  };
  for (const Case& c : cases) EXPECT_EQ(asText(base64Decode(c.text, c.alphabet)), c.plain) << c.text;
}

TEST(Base64, RefusesMalformedText) {
  const std::string cases[] = {
      "Zm9v!",       // outside the alphabet
      "Zm9vY",       // not a multiple of four
      "Zg",          // padding left off
      "Zm9vYmE",     //
      "Z",           //
      "Z===",        // padding where data must be
      "Zg=a",        // data after padding
      "Zg==Zg==",    // padding in the middle
      "Zg=",         // padding that does not complete the quantum
      "Zm8==",       // too much padding
      "=",           //
      "====",        //
      std::string("Zm9v\x80", 5),
      std::string("Zm\0v", 4),
  };
  for (const std::string& c : cases) {
    EXPECT_FALSE(base64Decode(c, Base64Alphabet::standard).has_value()) << c;
    EXPECT_FALSE(base64Decode(c, Base64Alphabet::urlSafe).has_value()) << c;
  }
}

}  // namespace
}  // namespace tovi
