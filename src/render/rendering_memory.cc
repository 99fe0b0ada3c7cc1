/*
 * Compares the worst-case byte estimates of the terminal renderer with limits the caller supplies,
 * and throws when one is exceeded; an estimate equal to its limit passes.
 */
#include "render/rendering_memory.h"

#include <string>

#include "render/render_terminal.h"

namespace tovi {

void checkRenderingGrid(const ImageRenderer& renderer, std::size_t budget) {
  if (renderingBytes(renderer) > static_cast<double>(budget)) {
    throw RenderingMemoryError(std::to_string(renderer.width) + "x" +
                               std::to_string(renderer.height) + " cells do not fit in memory");
  }
}

void checkRenderingMemory(const ImageRenderer& renderer, const Image& picture,
                          std::size_t budget, double room) {
  // Grid first: one too big by itself is reported in cells, before the picture's size is blamed.
  checkRenderingGrid(renderer, budget);
  if (renderingBytes(renderer, picture.width(), picture.height()) > room) {
    throw RenderingMemoryError("resizing " + std::to_string(picture.width()) + "x" +
                               std::to_string(picture.height()) +
                               " pixels does not fit in memory");
  }
}

}  // namespace tovi
