// What every decoder owes on arbitrary bytes: a picture with pixels, or a
// DecodeError (MissingLibraryError included) and nothing else. A picture
// is read to its last byte (ASan sees a short buffer), and decodeBytes,
// which picks the decoder by signature, gives the same pixels when it
// picks the same decoder (`dispatched`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sources/decode.h"
#include "sources/formats/byte_reader.h"
#include "sources/formats/format_list.h"
#include "support/asan_fill.h"
#include "support/fuzz_input.h"

namespace tovi::fuzzing {

// A few hundred bytes of AV1, HEVC or JPEG XL can describe a flat picture
// of 50 million pixels that the library really decodes: within the
// program's memory budget (tests/data/hostile keeps such files with their
// bounds), but minutes under ASan, which libFuzzer would report as a
// timeout. Pictures announced beyond this many pixels are left out, where
// the program itself refuses what it cannot show: at the decoder's
// announcement, before any pixel is decoded.
inline constexpr std::int64_t fuzzedPixels = std::int64_t{1} << 22;

inline const TargetSize smallPicturesOnly = [](int width, int height) {
  if (std::int64_t{width} * height > fuzzedPixels) throw DecodeError("fuzz: picture left out");
  return std::pair{width, height};
};

template <typename Decode>
std::optional<Image> decodeChecked(Bytes data, Decode&& decode, bool dispatched = true) {
  std::optional<Image> image;
  try {
    image = decode(data);
  } catch (const DecodeError&) {
    return std::nullopt;
  }
  if (image->empty() || image->width() <= 0 || image->height() <= 0) std::abort();
  unsigned sum = 0;
  for (std::size_t i = 0; i < image->byteSize(); ++i) sum += image->data()[i];
  volatile unsigned sink = sum;
  (void)sink;
  if (!dispatched) return image;
  std::optional<Image> again;
  try {
    again = decodeBytes(data);
  } catch (const DecodeError&) {
    std::abort();
  }
  if (!samePixels(*image, *again)) std::abort();
  return image;
}

// Whether an ISO media file's 'ispe' properties give the size w x h,
// either way round (a turn swaps them). Any size passes when a 'clap'
// crops the picture, or, for a decoder that shows sequences (`tracks`),
// when the file has a track ('moov'): the first frame of a sequence has
// the size of its track, not of its still item.
inline bool ispeAllows(Bytes data, int w, int h, bool tracks) {
  bool any = false;
  for (std::size_t i = 4; i + 16 <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, "clap", 4) == 0 || (tracks && std::memcmp(data.data() + i, "moov", 4) == 0)) {
      return true;
    }
  }
  for (std::size_t i = 4; i + 16 <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, "ispe", 4) != 0) continue;
    const std::uint8_t* p = data.data() + i + 8;
    const std::uint32_t iw = be32(p);
    const std::uint32_t ih = be32(p + 4);
    any = true;
    if ((iw == static_cast<std::uint32_t>(w) && ih == static_cast<std::uint32_t>(h)) ||
        (iw == static_cast<std::uint32_t>(h) && ih == static_cast<std::uint32_t>(w))) {
      return true;
    }
  }
  return !any;
}

}  // namespace tovi::fuzzing
