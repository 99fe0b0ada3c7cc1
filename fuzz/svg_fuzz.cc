// The SVG decoder alone on arbitrary bytes its sniff accepts (the first
// two input bytes give the size to draw at): a picture or a DecodeError,
// nothing else. It reports its own size of at least 1 x 1 pixels, asks
// the target with exactly that size, and draws at the size the target
// answers, a side of 0 drawn 1 pixel long (its own size when the answer
// has a negative side or both are 0); drawn without a target, it has its
// own size. decodeBytes agrees with that
// when no format it tries first claims the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "support/decoder_check.h"

namespace {

[[noreturn]] void finding() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int answerW = data[0] % 80 - 8;
  const int answerH = data[1] % 80 - 8;
  const tovi::Bytes bytes{data + 2, size - 2};
  if (!tovi::svgFormat.sniff(bytes)) return 0;

  int askedW = -1, askedH = -1;
  const tovi::TargetSize target = [&](int w, int h) {
    askedW = w;
    askedH = h;
    return std::pair{answerW, answerH};
  };
  int ownW = 0, ownH = 0;
  std::optional<tovi::Image> drawn;
  try {
    tovi::ReducedPicture picture = tovi::svgFormat.decode(bytes, {&target});
    ownW = picture.width;
    ownH = picture.height;
    drawn = std::move(picture.image);
  } catch (const tovi::DecodeError&) {
    return 0;
  }
  if (ownW < 1 || ownH < 1 || askedW != ownW || askedH != ownH) finding();
  const bool answered = answerW >= 0 && answerH >= 0 && (answerW > 0 || answerH > 0);
  if (drawn->width() != (answered ? std::max(answerW, 1) : ownW) ||
      drawn->height() != (answered ? std::max(answerH, 1) : ownH)) {
    finding();
  }

  int w2 = 0, h2 = 0;
  // decodeBytes takes the first format whose signature matches: text can
  // also look like an ISO media file (bytes 4 to 8 "ftyp") or a bitmap.
  const bool first = tovi::sniffFormat(bytes) == &tovi::svgFormat;
  const auto own = tovi::fuzzing::decodeChecked(
      bytes,
      [&](tovi::Bytes b) {
        tovi::ReducedPicture picture = tovi::svgFormat.decode(b, {});
        w2 = picture.width;
        h2 = picture.height;
        return std::move(picture.image);
      },
      first);
  if (own && (own->width() != ownW || own->height() != ownH || w2 != ownW || h2 != ownH)) finding();
  return 0;
}
