#include "pixel/prepare_image.h"

#include "image/invert.h"
#include "image/resample.h"
#include "image/rotate.h"

namespace tovi {

namespace {

// `owned` is img itself when the caller gave it up, else null.
Image prepare(const Image& img, Image* owned, const std::optional<PixelSize>& resample, Turn rotate,
              bool invert) {
  Image turnedStore;
  const Image& turned = rotateImage(img, rotate, turnedStore);

  // Invert before resampling: with alpha weighting the two orders differ on
  // semi-transparent edges, and inverting the smaller picture would be
  // cheaper but not the same picture.
  Image inverted;
  const Image* source = &turned;
  if (invert) {
    if (&turned == &turnedStore) {
      inverted = std::move(turnedStore);
    } else {
      inverted = owned != nullptr ? std::move(*owned) : turned.clone();
    }
    invertColors(inverted);
    source = &inverted;
  }

  if (resample) {
    // A picture with no pixels resamples to no pixels; that is left to the
    // encoders (PNG refuses it, Sixel writes nothing). Only a non-empty
    // source coming back empty is the resampler failing.
    Image resized = resize(*source, resample->width, resample->height);
    if (resized.empty() && !source->empty()) throw ResizeError("result is nil");
    return resized;
  }
  if (source == &inverted) return inverted;
  if (&turned == &turnedStore) return turnedStore;
  return owned != nullptr ? std::move(*owned) : img.clone();
}

// The size prepareImage's width and height ask for: both at least 1.
std::optional<PixelSize> resampledTo(int width, int height) {
  if (width >= 1 && height >= 1) return PixelSize{width, height};
  return std::nullopt;
}

}  // namespace

Image prepareImage(const Image& img, int width, int height, Turn rotate, bool invert) {
  return prepare(img, nullptr, resampledTo(width, height), rotate, invert);
}

Image prepareImage(Image&& img, int width, int height, Turn rotate, bool invert) {
  return prepare(img, &img, resampledTo(width, height), rotate, invert);
}

Image prepareImage(const Image& img, const DrawingPlan& plan) {
  return prepare(img, nullptr, plan.resample, plan.turn, plan.invert);
}

Image prepareImage(Image&& img, const DrawingPlan& plan) {
  return prepare(img, &img, plan.resample, plan.turn, plan.invert);
}

}  // namespace tovi
