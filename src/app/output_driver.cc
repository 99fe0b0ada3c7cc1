#include "app/output_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <tuple>

#include "app/validate.h"
#include "errors/fatal.h"
#include "image/rotate.h"
#include "io/file_io.h"
#include "pixel/geometry.h"
#include "pixel/inline_image.h"
#include "pixel/sixel_output.h"
#include "render/calculate_size.h"
#include "render/image_renderer.h"
#include "render/render_terminal.h"
#include "sources/size_limit.h"

namespace tovi {

namespace {

// A large --scale or --width can ask for millions of cells. The resized
// picture and the text built from it must fit in the memory budget
// pictures have; refuse clearly instead of being killed half-way through.
void checkGridSize(const ImageRenderer& renderer) {
  if (renderingBytes(renderer) > static_cast<double>(pictureMemoryBudget())) {
    throw Fatal("Error rendering image: " + std::to_string(renderer.width) + "x" +
                std::to_string(renderer.height) + " cells do not fit in memory");
  }
}

// --fit replaces width and height by the size that fills the terminal.
void applyFit(int pictureW, int pictureH, Options& opts, const ProcessValues& values, int termW,
              int termH) {
  if (opts.fit.empty()) return;
  std::string axis = parseFit(opts.fit);
  auto [w, h] = fitToTerminal(pictureW, pictureH, termW, termH, opts.mode, axis,
                              CellSize{values.cellWidth, values.cellHeight});
  opts.width = w;
  opts.height = h;
}

// The pixel box of the graphics protocols, after applyFit.
std::pair<int, int> pixelBox(int pictureW, int pictureH, const Options& opts, const ProcessValues& values,
                             int termW, int termH) {
  const CellSize cell{values.cellWidth, values.cellHeight};
  int reqW, reqH;
  if (!opts.fit.empty()) {
    // applyFit already replaced width and height by the fitted pixel size.
    reqW = opts.width;
    reqH = opts.height;
  } else {
    reqW = roundHalfAway(static_cast<double>(values.cellWidth) * opts.width);
    reqH = roundHalfAway(static_cast<double>(values.cellHeight) * opts.height);
  }
  return calculateTGPSize(pictureW, pictureH, reqW, reqH, termW, termH, statusLinesTGP, cell, opts.scale);
}

void textRoute(const Image& picture, int pictureW, int pictureH, const Options& opts,
               const ProcessValues& values) {
  auto [w, h] = calculateSize(pictureW, pictureH, opts.width, opts.height, opts.scale);

  ImageRenderer renderer;
  renderer.width = w;
  renderer.height = h;
  renderer.mode = opts.mode;
  renderer.invert = opts.invert;
  renderer.character = opts.character;
  renderer.rotate = opts.rotate;
  renderer.dither = opts.dither;
  renderer.asciiChars = values.asciiChars;
  checkGridSize(renderer);

  // The file is created (or truncated) before rendering, so a bad path fails
  // fast and an empty rendering still leaves an empty file behind.
  FileDescriptor file;
  int fd = STDOUT_FILENO;
  std::string destName = "/dev/stdout";
  if (!opts.output.empty()) {
    file = FileDescriptor(::open(opts.output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
      throw Fatal("Error creating output file: open " + opts.output + ": " + errnoText(errno));
    }
    fd = file.get();
    destName = opts.output;
  }

  std::string buffer;
  appendTerminalLines(renderer, picture, buffer);
  if (buffer.empty()) return;
  if (int err = writeAll(fd, buffer)) {
    throw Fatal("Error writing output: write " + destName + ": " + errnoText(err));
  }
}

void pixelRoute(const Image& picture, int pictureW, int pictureH, const Options& opts,
                const ProcessValues& values, const Environment& env, int termW, int termH) {
  auto [pw, ph] = pixelBox(pictureW, pictureH, opts, values, termW, termH);
  if (opts.mode == "tgp") {
    printTGP(picture, pw, ph, opts.rotate, opts.invert, env);
    return;
  }
  if (!sixelSupported(env)) {
    throw Fatal("Sixel is not supported by this terminal (" + env.get("TERM_PROGRAM") +
                "). Use a Sixel-capable terminal (xterm, mlterm, WezTerm, Ghostty) or switch to "
                "--mode tgp for iTerm2/Kitty support.");
  }
  printSixel(picture, pw, ph, opts.rotate, opts.invert, opts.dither);
}

}  // namespace

void renderAndOutput(const Image& picture, int pictureW, int pictureH, Options& opts,
                     const ProcessValues& values, const Environment& env, int termW, int termH) {
  applyFit(pictureW, pictureH, opts, values, termW, termH);
  if (isPixelMode(opts.mode)) {
    pixelRoute(picture, pictureW, pictureH, opts, values, env, termW, termH);
  } else {
    textRoute(picture, pictureW, pictureH, opts, values);
  }
}

std::pair<int, int> outputResizeTarget(int pictureW, int pictureH, const Options& given,
                                       const ProcessValues& values, int termW, int termH) {
  Options opts = given;
  applyFit(pictureW, pictureH, opts, values, termW, termH);
  int w = 0, h = 0;
  if (isPixelMode(opts.mode)) {
    std::tie(w, h) = pixelBox(pictureW, pictureH, opts, values, termW, termH);
  } else {
    if (opts.dither) return {0, 0};
    const auto [cols, rows] = calculateSize(pictureW, pictureH, opts.width, opts.height, opts.scale);
    w = cols;
    h = rows > INT_MAX / 2 ? INT_MAX : 2 * rows;
  }
  // The picture is turned before it is resized.
  if (isQuarterTurn(opts.rotate)) std::swap(w, h);
  return {w, h};
}

}  // namespace tovi
