// The one size check every decoder makes after reading a header and before
// allocating pixels: a file of a few bytes can claim 100000 x 100000 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovi {

// Bytes of decoded picture (and of a decoder library's own working memory)
// that we are willing to allocate for one picture.
std::size_t pictureMemoryBudget();

// Throws DecodeError unless width x height is a picture we can decode:
// "<format>: invalid format: zero-size picture" when either side is zero or
// negative, "image: too large (WxH pixels)" when it would not fit.
// libraryBytesPerPixel: what a decoder library keeps of its own per pixel
// while our picture is filled (planes it decodes into and converts from),
// counted in the budget with the picture's four bytes.
void checkPictureSize(std::string_view format, std::int64_t width, std::int64_t height,
                      double libraryBytesPerPixel = 0);

// Whether checkPictureSize would accept width x height: for a reader that
// stops at a header no decoder will go past.
bool pictureSizeFits(std::int64_t width, std::int64_t height, double libraryBytesPerPixel = 0);

}  // namespace tovi
