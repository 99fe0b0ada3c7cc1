// A text rendering is refused, with the reason the single picture and the
// viewer both word, when its grid passes the budget or the way there passes
// the room left; a picture of the same cells that fits is not.
#include "render/rendering_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovi {
namespace {

constexpr std::size_t budgetBytes = std::size_t{1} << 30;

std::optional<std::string> refusal(int cols, int rows, int pictureW, int pictureH, double room) {
  ImageRenderer renderer;
  renderer.width = cols;
  renderer.height = rows;
  // An image of the claimed size with no pixels behind it: only its sides
  // are read.
  const Image picture = pictureW > 0 ? Image::uninitialized(pictureW, pictureH) : Image();
  try {
    if (pictureW > 0) {
      checkRenderingMemory(renderer, picture, budgetBytes, room);
    } else {
      checkRenderingGrid(renderer, budgetBytes);
    }
  } catch (const RenderingMemoryError& e) {
    return e.what();
  }
  return std::nullopt;
}

TEST(RenderingMemory, RefusesWhatPassesTheBudgetOrTheRoom) {
  const struct {
    int cols, rows, pictureW, pictureH;
    double room;
    std::optional<std::string> expected;
  } cases[] = {
      {80, 24, 0, 0, 0, std::nullopt},
      {65535, 65535, 0, 0, 0, "65535x65535 cells do not fit in memory"},
      {80, 24, 640, 480, 2e6, std::nullopt},
      // The grid is refused before the picture is looked at.
      {65535, 65535, 640, 480, 4e9, "65535x65535 cells do not fit in memory"},
      // A picture millions of pixels long brought down to a few cells needs
      // more on the way, whatever its own size.
      {80, 24, 16'000'000, 1, 2e6, "resizing 16000000x1 pixels does not fit in memory"},
      {80, 24, 16'000'000, 1, 4e9, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.cols, c.rows, c.pictureW, c.pictureH, c.room), c.expected)
        << c.cols << "x" << c.rows << " cells, " << c.pictureW << "x" << c.pictureH;
  }
}

}  // namespace
}  // namespace tovi
