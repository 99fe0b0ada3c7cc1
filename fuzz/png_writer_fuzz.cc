// The PNG writer on small arbitrary pictures, read back by libspng: the
// file of encodePng (any filter, any compression level) and the one
// PngStreamWriter sends in pieces must both decode to exactly the picture
// given (alpha 255 for the streamed writer told the picture is opaque).
// A picture with no pixels must be refused with PngEncodeError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "encoding/png_encoder.h"
#include "support/fuzz_input.h"
#include "support/spng_reference.h"

namespace {

using tovi::Image;

[[noreturn]] void finding() { std::abort(); }

void expectDecodesTo(const std::uint8_t* data, std::size_t size, const Image& expected) {
  const std::optional<Image> back = tovi::fuzzing::decodeWithLibspng(data, size);
  if (!back || !tovi::fuzzing::samePixels(*back, expected)) finding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovi::fuzzing::FuzzInput in(data, size);
  tovi::PngSettings settings;
  settings.compressionLevel = in.range(0, 12);
  static constexpr tovi::PngFilter filters[] = {
      tovi::PngFilter::none,    tovi::PngFilter::sub,   tovi::PngFilter::up,
      tovi::PngFilter::average, tovi::PngFilter::paeth, tovi::PngFilter::adaptive};
  settings.filter = filters[in.range(0, 5)];
  const bool opaque = in.flag();
  const Image picture = tovi::fuzzing::pictureFrom(in, 64, 64, opaque);

  const tovi::PngBytes png = tovi::encodePng(picture, settings);
  expectDecodesTo(png.data(), png.size(), picture);

  // The streamed writer, told the picture is opaque or not; an opaque
  // writer drops the alpha, which reads back as 255.
  const bool streamOpaque = in.flag();
  std::vector<std::uint8_t> streamed;
  {
    tovi::PngStreamWriter writer(picture.width(), picture.height(), streamOpaque,
                                 [&](const std::uint8_t* bytes, std::size_t n) {
                                   if (n == 0) finding();
                                   streamed.insert(streamed.end(), bytes, bytes + n);
                                 });
    for (int y = 0; y < picture.height(); ++y) writer.addRow(picture.row(y));
    writer.finish();
  }
  Image expected = picture.clone();
  if (streamOpaque) {
    for (std::size_t i = 3; i < expected.byteSize(); i += 4) expected.data()[i] = 255;
  }
  expectDecodesTo(streamed.data(), streamed.size(), expected);

  bool refused = false;
  try {
    (void)tovi::encodePng(Image(), settings);
  } catch (const tovi::PngEncodeError&) {
    refused = true;
  }
  if (!refused) finding();
  return 0;
}
