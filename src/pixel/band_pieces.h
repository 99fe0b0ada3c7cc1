// Sixel work split by bands of six rows over the cores: each band is mapped
// and encoded on its own, so the pieces give the same bytes whether one
// thread does them all or one thread each.
#pragma once

#include <cstddef>

#include "image/work_pool.h"

namespace tovi {

// Pieces for `bands` bands of a picture of `pixels` pixels: one for a small
// picture, up to one per core for a large one.
inline int bandPieces(int bands, std::size_t pixels, int width) {
  // A piece of a quarter of a 200 x 300 picture takes a few hundred
  // microseconds to map or encode; waking a pool thread, some tens.
  constexpr double pixelsPerPiece = 1 << 14;
  // Below this the whole picture takes about a millisecond: no thread.
  constexpr std::size_t threadPixels = std::size_t{1} << 16;
  if (pixels < threadPixels) return 1;
  // What a piece holds: the encoder's scratch for a band's colour rows (as
  // far as it writes them) and packed columns, the mapping's band pruner
  // and lookup; a few hundred bytes a column in all.
  constexpr double bytesPerColumn = 300;
  constexpr double fixedBytes = 256 << 10;
  return piecesWithinMemory(piecesFor(bands, static_cast<double>(pixels), pixelsPerPiece),
                            bytesPerColumn * width + fixedBytes);
}

// Calls work(piece, b0, b1) for consecutive band ranges, side by side.
template <typename Work>
void inBandPieces(int bands, int pieces, Work&& work) {
  inPieces(bands, pieces, work);
}

}  // namespace tovi
