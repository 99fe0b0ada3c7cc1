// Lanczos-3 resampling (kernel sinc(x)*sinc(x/3), support 3), separable,
// alpha-weighted: colours are premultiplied before filtering and divided
// back afterwards, so fully transparent areas come out black.
#pragma once

#include "image/image.h"
#include "image/resize_row_hooks.h"

namespace tovi {

// Exactly width x height pixels. When exactly one of width and height is 0
// it is derived from the other, keeping the source's aspect ratio (rounded
// to nearest, at least 1). Both 0, either negative, or an empty source give
// an empty picture. A source that already has the size is copied unchanged.
Image resize(const Image& src, int width, int height);

// The most memory resize() takes beyond the source and the result, in
// bytes: its filter tables (or, for an axis shrunk by a huge factor, its
// windows and one strip of taps) and the rows each thread keeps. An
// estimate on the safe side, for a caller that must stay within a budget.
double resizeWorkingBytes(int srcW, int srcH, int width, int height);

// resize() with the source read only as far as waitForRows allows and every
// finished row handed to rowDone, all on the calling thread. The same bytes
// as resize().
Image resizeAsRowsArrive(const ImageView& src, int width, int height, const ResizeRowHooks& hooks);

}  // namespace tovi
