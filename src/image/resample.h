// Lanczos-3 resampling (kernel sinc(x)*sinc(x/3), support 3), separable,
// alpha-weighted: colours are premultiplied before filtering and divided
// back afterwards, so fully transparent areas come out black.
#pragma once

#include "image/image.h"

namespace tovi {

// Exactly width x height pixels. When exactly one of width and height is 0
// it is derived from the other, keeping the source's aspect ratio (rounded
// to nearest, at least 1). Both 0, either negative, or an empty source give
// an empty picture. A source that already has the size is copied unchanged.
Image resize(const Image& src, int width, int height);

}  // namespace tovi
