// The resize of a picture whose one axis shrinks so much that its filter
// table alone would take hundreds of megabytes: 16,000,000 columns brought
// down to 200 read about 6 x 16,000,000 weights. That axis goes by strips
// of source samples instead: each strip makes only its own weights (from
// the windows' running totals, Lanczos3Windows) and adds its part of every
// window it meets to int32 sums kept per output sample; a window's sums are
// rounded once, when its last strip is done. The kernels' arithmetic is
// exact integer arithmetic up to that rounding, so the bytes are those of
// the whole table, in either pass order. Memory: the windows (a few dozen
// bytes per output position), the other axis's table, and one strip's rows
// and sums.
#pragma once

#include "image/image.h"
#include "image/resample_kernels.h"
#include "image/resize_row_hooks.h"

namespace tovi {

enum class StripAxis { none, horizontal, vertical };

// Taps of one axis's table, as lanczos3Table sizes it, a little high.
double tapsFor(int srcSize, int dstSize);

// The axis that goes by strips for these sizes, if any.
StripAxis stripAxis(int srcW, int srcH, int width, int height, const StripLimits& limits);

// The most the strip path holds beyond the source and the result on
// `threads` threads, the other axis's table and its scratch copy included.
double stripWorkingBytes(StripAxis axis, bool verticalFirst, int srcW, int srcH, int width,
                         int height, int threads, const StripLimits& limits);

// Fills dst (already sized) from src with `axis` going by strips, in the
// given pass order.
void resizeByStrips(const ImageView& src, Image& dst, StripAxis axis, bool verticalFirst,
                    const ResampleKernels& kernels, ResizeThreads threads,
                    const ResizeRowHooks* hooks, const StripLimits& limits);

}  // namespace tovi
