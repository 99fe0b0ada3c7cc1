// Sixel work split by bands of six rows over the machine's two cores: each
// band is mapped and encoded on its own, so the top and bottom halves of a
// picture give the same bytes whether one thread does them or two.
#pragma once

#include <cstddef>
#include <thread>

#include "image/two_halves.h"

namespace tovi {

// Calls work(0, bands) on this thread; or, for a picture of at least
// twoThreadPixels pixels on a machine with a second core, work(middle,
// bands) on a second thread while this one does work(0, middle). An
// exception from either half is rethrown here once both have ended.
template <typename Work>
void inBandHalves(int bands, std::size_t pixels, Work work) {
  // A second thread costs about a tenth of a millisecond to start; a 200 x
  // 300 picture takes a few milliseconds to map and encode.
  constexpr std::size_t twoThreadPixels = std::size_t{1} << 16;
  inTwoHalves(bands, pixels >= twoThreadPixels && std::thread::hardware_concurrency() >= 2, work);
}

}  // namespace tovi
