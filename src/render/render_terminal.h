// Turns a picture into lines of terminal text: two stacked pixels per cell
// (foreground = upper, background = lower) or one ramp character in ascii.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"
#include "render/image_renderer.h"

namespace tovi {

// `picture` is taken as loaded; rotation, dithering and the resize to
// renderer.width x (2 * renderer.height) happen here. One string per text
// row, without line ends; an empty picture gives no rows.
std::vector<std::string> renderTerminal(const ImageRenderer& renderer, const Image& picture);

// The same rows, each followed by a line feed, appended to out: what a
// caller that writes the whole text at once needs, without a string per row.
void appendTerminalLines(const ImageRenderer& renderer, const Image& picture, std::string& out);

}  // namespace tovi
