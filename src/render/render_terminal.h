// Turns a picture into lines of terminal text: two stacked pixels per cell
// (foreground = upper, background = lower) or one ramp character in ascii.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "render/image_renderer.h"

namespace tovi {

// `picture` is taken as loaded; rotation, dithering and the resize to
// renderer.width x (2 * renderer.height) happen here. One string per text
// row, without line ends; an empty picture gives no rows.
std::vector<std::string> renderTerminal(const ImageRenderer& renderer, const Image& picture);

// The same rows, each after linePrefix and followed by a line feed,
// appended to out: what a caller that writes the whole text at once needs,
// without a string per row. Returns the number of rows.
std::size_t appendTerminalLines(const ImageRenderer& renderer, const Image& picture,
                                std::string& out, std::string_view linePrefix = {});

// The most memory a rendering of renderer.width x renderer.height cells
// takes: the picture resized to the grid (four bytes a pixel, two pixels a
// cell) and the text at its longest for the mode and cell text. A double:
// the grid may be far beyond what a size_t product could hold.
double renderingBytes(const ImageRenderer& renderer);

// The same for a picture of pictureW x pictureH pixels, with what the way
// there holds too: the turned and the dithered copies, and the resampler's
// tables and rows (large when a picture millions of pixels long is brought
// down to a few cells).
double renderingBytes(const ImageRenderer& renderer, int pictureW, int pictureH);

}  // namespace tovi
