#include "pixel/prepare_image.h"

#include "errors/fatal.h"
#include "image/invert.h"
#include "image/resample.h"
#include "image/rotate.h"

namespace tovi {

Image prepareImage(const Image& img, int width, int height, int rotate, bool invert) {
  Image turnedStore;
  const Image& turned = rotateImage(img, rotate, turnedStore);

  // Invert before resampling: with alpha weighting the two orders differ on
  // semi-transparent edges, and inverting the smaller picture would be
  // cheaper but not the same picture.
  Image inverted;
  const Image* source = &turned;
  if (invert) {
    inverted = (&turned == &turnedStore) ? std::move(turnedStore) : turned.clone();
    invertColors(inverted);
    source = &inverted;
  }

  if (width >= 1 && height >= 1) {
    // A picture with no pixels resamples to no pixels; that is left to the
    // encoders (PNG refuses it, Sixel writes nothing). Only a non-empty
    // source coming back empty is the resampler failing.
    Image resized = resize(*source, width, height);
    if (resized.empty() && !source->empty()) throw Fatal("Failed to resize image: result is nil");
    return resized;
  }
  if (source == &inverted) return inverted;
  if (&turned == &turnedStore) return turnedStore;
  return img.clone();
}

}  // namespace tovi
