// The one list of formats serves the reader, which has only a picture's
// first bytes, and the decoder, which has all of them: both must pick the
// same format for every fixture, the one its name says.

#include "sources/formats/format_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/decode_fixtures.h"

namespace tovi::testing {
namespace {

TEST(FormatList, ReaderAndDecoderPickTheFormatOfEveryFixture) {
  const std::map<std::string, std::string_view> byExtension = {
      {".png", "png"}, {".jpg", "jpeg"}, {".gif", "gif"},  {".webp", "webp"}, {".tif", "tiff"},
      {".bmp", "bmp"}, {".avif", "avif"}, {".heic", "heif"}, {".jxl", "jxl"},  {".svg", "svg"},
      {".svgz", "svg"}, {".qoi", "qoi"}};
  std::map<std::string_view, int> seen;
  for (const auto& entry : std::filesystem::directory_iterator(fixturePath(""))) {
    const auto known = byExtension.find(entry.path().extension().string());
    if (known == byExtension.end()) continue;
    const std::string name = entry.path().filename().string();
    const auto bytes = readFixture(name);
    const Bytes head = Bytes(bytes).first(std::min(bytes.size(), signatureBytes));
    const Format* decoded = sniffFormat(bytes);
    const Format* read = formatOfHead(head);
    ASSERT_NE(decoded, nullptr) << name;
    ASSERT_NE(read, nullptr) << name;
    EXPECT_EQ(decoded->name, known->second) << name;
    EXPECT_EQ(read, decoded) << name;
    ++seen[decoded->name];
  }
  // Every format of the list has a fixture.
  for (const Format* format : pictureFormats) EXPECT_GT(seen[format->name], 0) << format->name;
}

// What no format owns is refused by both, whatever its length.
TEST(FormatList, UnknownDataHasNoFormat) {
  using namespace std::string_view_literals;
  for (const std::string_view text :
       {""sv, "B"sv, "GIF88a"sv, "RIFF\x08\0\0\0WAVE"sv, "hello, world"sv, "  \n"sv}) {
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(sniffFormat(bytes), nullptr) << text;
    EXPECT_EQ(formatOfHead(bytes), nullptr) << text;
  }
}

}  // namespace
}  // namespace tovi::testing
