// The one place that works out how large a picture is drawn: the text
// grid or the pixel box, the size the decoder may reduce the picture to,
// and where the viewer's status lines go. The decoder's target and the
// drawn size come from the same plan, so they cannot disagree.
#pragma once

#include <utility>

#include "plan/draw_settings.h"

namespace tovi {

struct Layout {
  // Text modes: columns and rows of cells. Pixel modes: the box in pixels.
  int width = 0;
  int height = 0;
  // The upright size the picture is resized to (the drawn size turned back
  // by the rotation), which a decoder may reduce the picture towards; 0 x 0
  // when the whole picture is needed (text-mode dithering works on it
  // before the resize).
  int decodeWidth = 0;
  int decodeHeight = 0;
  // The upright size the picture is shown at: the decode size, or where
  // that is 0 x 0, what it would have been. A drawing (an SVG), which has
  // no pixels of its own, is drawn at this size even then.
  int shownWidth = 0;
  int shownHeight = 0;
  // Rows of the terminal kept free under the picture: for the shell's
  // prompt after a single picture, for the viewer's status and help lines.
  int freeRows = 0;
};

// The single picture: --fit (the terminal filled along one axis), else the
// requested size in cells, then --scale; in the pixel modes the box keeps
// statusLinesTGP rows free. From the picture's full upright size; the box
// is that of the picture as drawn, turned by the rotation.
Layout planPicture(int pictureW, int pictureH, const DrawSettings& settings, int termW, int termH);

// One frame of the viewer, from the picture's full upright size: the
// picture turned, as large as the terminal allows with room for the status
// and help lines. Requested sizes are cells in the text modes and pixels in
// the pixel modes.
Layout planFrame(int pictureW, int pictureH, const DrawSettings& settings, int termW, int termH);

// The most a zoomed frame of the viewer may cover, in cells (text modes)
// or pixels (pixel modes): the part of the terminal a fitted picture may
// fill when no size was requested, as wide and as high as the terminal
// allows whatever the picture's shape; 0 x 0 when a size was requested,
// so that a zoomed frame keeps to the fitted picture's box.
std::pair<int, int> frameRoom(const DrawSettings& settings, int termW, int termH);

// The viewer's text-mode grid in cells for a picture of imgW x imgH (after
// rotation) in a terminal of termW x termH, leaving freeRows rows free
// (viewerFreeRows in the viewer); width and height as requested, 0 for
// "derive". All divisions drop the fraction.
inline constexpr int viewerFreeRows = 4;
std::pair<int, int> textGridSize(int imgW, int imgH, int width, int height, int termW, int termH,
                                 int freeRows);

// The row of the viewer's status line under a picture of displayH pixels:
// below the picture's last cell row and a margin (rows count from 1).
int statusRowUnderPixels(int displayH, CellSize cell);

}  // namespace tovi
