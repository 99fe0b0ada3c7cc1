// Finding what a terminal drew in a screenshot: the region of a colour,
// the picture as the region that differs from the terminal's background,
// and the measures that compare it with what it should be.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>

#include "e2e/xvfb_session.h"

namespace tovi::testing {

// Nowhere in the test pictures, nor in their inversions, so every picture
// pixel stands out from the terminal around it.
inline constexpr int backgroundRgb[3] = {0x40, 0x60, 0x80};
inline constexpr const char* backgroundName = "#406080";

struct Area {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < x0 || y1 < y0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  void add(int x, int y);
  bool operator==(const Area&) const = default;
};

// "320x255 at 2,2", for messages.
std::ostream& operator<<(std::ostream& os, const Area& a);

// The terminal's window is the bounding box of its background colour (the
// X root around it is black); the picture is the bounding box of everything
// inside the window that is clearly not background. The cursor is hidden by
// the command, and nothing else is written, so there is no text to confuse.
Area pictureArea(const RgbPicture& screen);

RgbPicture crop(const RgbPicture& screen, const Area& a);
double psnr(const RgbPicture& a, const RgbPicture& b);

// Mean colour of one quadrant, leaving out a margin of a sixth of it on every
// side, where the resampling filter blends the neighbouring quadrants.
std::array<double, 3> quadrantMean(const RgbPicture& p, int qx, int qy);

// A pixel within `tolerance` of a colour on every channel.
bool near(const std::uint8_t* p, const int rgb[3], int tolerance);
// A screen pixel close to one colour (within 40).
bool isNear(const std::uint8_t* p, const int rgb[3]);
// Pixels of the screen close to one colour, and where they are.
int countNear(const RgbPicture& screen, const int rgb[3]);
Area areaNear(const RgbPicture& screen, const int rgb[3]);
// The bounding box of the screen's pixels that `looksLike` takes for the
// picture (by its own colours, where the terminal's background is not ours).
Area areaOf(const RgbPicture& screen, const std::function<bool(const std::uint8_t*)>& looksLike);

}  // namespace tovi::testing
