#include "pixel/sixel_output.h"

#include <algorithm>

#include "image/turned_rows.h"
#include "pixel/drawing_memory.h"
#include "pixel/picture_protocols.h"
#include "pixel/prepare_image.h"

namespace tovi {

namespace {

// The part of the turned picture the encoder reads when it does not
// resample: the top-left box, or all of a side the box does not give.
std::pair<int, int> readSize(const Image& picture, const DrawingPlan& plan) {
  if (plan.resample) return {plan.resample->width, plan.resample->height};
  const auto [turnedW, turnedH] = preparedSize(picture, std::nullopt, plan.turn);
  return {plan.boxWidth >= 1 ? std::min(plan.boxWidth, turnedW) : turnedW,
          plan.boxHeight >= 1 ? std::min(plan.boxHeight, turnedH) : turnedH};
}

// What the encoder reads: the prepared picture, or where it does not
// resample the turned and inverted corner alone, not a copy of the whole.
Image sixelSource(const Image& picture, const DrawingPlan& plan) {
  if (plan.resample) return prepareImage(picture, plan);
  const auto [readW, readH] = readSize(picture, plan);
  return turnedCorner(picture, plan.turn, plan.invert, readW, readH);
}

}  // namespace

std::string sixelStream(const Image& picture, const DrawingPlan& plan) {
  std::string out;
  sixelPictures.append(out, sixelSource(picture, plan), plan);
  return out;
}

std::string sixelStream(const Image& picture, int width, int height, Turn rotate, bool invert,
                        bool dither) {
  DrawingPlan plan;
  plan.protocol = &sixelPictures;
  plan.turn = rotate;
  plan.invert = invert;
  plan.dither = dither;
  plan.boxWidth = width;
  plan.boxHeight = height;
  plan.unit = BoxUnit::pixels;
  if (width >= 1 && height >= 1) plan.resample = PixelSize{width, height};
  return sixelStream(picture, plan);
}

int printSixel(const Image& picture, const DrawingPlan& plan, OutputSink& sink) {
  const auto [readW, readH] = readSize(picture, plan);
  const double read = static_cast<double>(readW) * readH;
  const double preparing =
      plan.resample ? preparingBytes(picture, plan.resample, plan.turn, plan.invert) : 4 * read;
  if (drawingBytes(plan, preparing, read, true) > plan.room) {
    throw DrawingMemoryError(readW, readH);
  }
  return drawPicture(sink, sixelSource(picture, plan), plan);
}

}  // namespace tovi
