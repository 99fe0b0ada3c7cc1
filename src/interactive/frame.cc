#include "interactive/frame.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ascii/ascii_case.h"
#include "errors/error_text.h"
#include "image/image.h"
#include "image/rotate.h"
#include "interactive/file_list.h"
#include "pixel/drawing_memory.h"
#include "pixel/picture_protocols.h"
#include "pixel/picture_on_screen.h"
#include "pixel/prepare_image.h"
#include "pixel/streamed_picture.h"
#include "plan/drawing_plan.h"
#include "plan/layout.h"
#include "render/image_renderer.h"
#include "render/render_terminal.h"
#include "render/rendering_memory.h"
#include "sources/decode.h"
#include "sources/formats/size_limit.h"
#include "terminal/escapes.h"
#include "text/decimal.h"
#include "text/escape_controls.h"

namespace tovi {

namespace {

using escapes::attributesOff;
constexpr std::string_view clearScreen = escapes::homeAndErase;
constexpr std::string_view textHome = escapes::cursorHome;
constexpr std::string_view statusStart = escapes::reverseVideo;
constexpr std::string_view helpText = "\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit";
// While zoomed in, the keys that move the view too.
constexpr std::string_view zoomedHelpText =
    "\xE2\x86\x90/\xE2\x86\x92: prev/next | +/-/0: zoom | \xE2\x86\x91/\xE2\x86\x93/h/j/k/l: pan | "
    "ESC/Ctrl+C: quit";

// Erasing the screen does not take Kitty pictures away, and the last picture
// would stay over the next message and around a narrower next picture; a
// Kitty frame also deletes them. The viewer owns the screen, and a terminal
// without the protocol ignores the APC. Inside a multiplexer the delete
// passes through it. The erase and the protocol are the run's, the same
// for every frame.
void appendClear(std::string& out, const DrawingPlan& screen) {
  out += screen.eraseWholeScreen ? escapes::homeAndEraseWholeScreen : clearScreen;
  if (screen.protocol == nullptr || screen.protocol->appendRemoval == nullptr) return;
  std::string removal;
  screen.protocol->appendRemoval(removal, screen, false);
  out += screen.pane ? passThrough(removal, *screen.pane) : removal;
}

// What every frame of the viewer shares: the protocol, the erase, the pane.
DrawingPlan screenPlan(const ViewerSettings& settings) {
  return runPlan(settings, Route::viewer, pictureProtocols());
}

// Waits until fd has something to read, or gives the file up as soon as
// the keyboard has a key, which is then left for the key loop to read.
WaitForFile watchingKeyboard(int keyboardFd, const std::string& path) {
  return [keyboardFd, path](int fd) {
    struct pollfd ready[2] = {{fd, POLLIN, 0}, {keyboardFd, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(ready, keyboardFd >= 0 ? 2 : 1, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw DecodeError("read " + path + ": " + errnoText(errno));
      if (keyboardFd >= 0 && ready[1].revents != 0) {
        throw DecodeError("read " + path + ": nothing came before a key was pressed");
      }
      if (ready[0].revents != 0) break;
    }
  };
}

// A message in place of the picture. Its text may hold a file name, which
// comes from the disk and must not reach the terminal as control characters.
void appendMessage(std::string& out, std::string_view prefix, std::string_view text) {
  out += prefix;
  appendEscapedControls(out, text);
  out += '\n';
}

// "\r\x1b[ROWH\x1b[7mNAME | WxH | LABEL | I/N\x1b[0m\n", and " | Z%" after
// I/N while zoomed in.
void appendStatusLine(std::string& out, int row, std::string_view path, int imgW, int imgH,
                      std::string_view label, std::size_t index, std::size_t count,
                      int zoomPercent) {
  out += '\r';
  out += escapes::controlSequence;
  appendInt(out, row);
  out += 'H';
  out += statusStart;
  appendEscapedControls(out, baseName(path));
  out += " | ";
  appendInt(out, imgW);
  out += 'x';
  appendInt(out, imgH);
  out += " | ";
  out += label;
  out += " | ";
  appendInt(out, static_cast<long long>(index) + 1);
  out += '/';
  appendInt(out, static_cast<long long>(count));
  if (zoomPercent > 0) {
    out += " | ";
    appendInt(out, zoomPercent);
    out += '%';
  }
  out += attributesOff;
  out += '\n';
}

void appendHelpLine(std::string& out, int row, bool carriageReturn, bool zoomed) {
  if (carriageReturn) out += '\r';
  out += escapes::controlSequence;
  appendInt(out, row);
  out += 'H';
  out += escapes::yellow;
  out += zoomed ? zoomedHelpText : helpText;
  out += attributesOff;
  out += '\n';
}

// Under a picture of displayH pixels: the status line on the row after the
// picture's last cell row and a margin, the help line below it.
void appendPixelStatus(std::string& out, const ViewerSettings& s, int displayH,
                       std::string_view path, int imgW, int imgH, std::string_view label,
                       std::size_t index, std::size_t count, int zoomPercent = 0) {
  const int row = statusRowUnderPixels(displayH, s.cell);
  appendStatusLine(out, row, path, imgW, imgH, label, index, count, zoomPercent);
  appendHelpLine(out, row + 1, false, zoomPercent > 0);
}

// The renderer turns and inverts the picture itself, so it gets the picture
// as decoded; only the turned size is needed here, for the grid and the
// status line.
void appendTextFrame(std::string& out, const ViewerSettings& s, const DrawingPlan& plan,
                     const ReducedPicture& decoded, std::string_view path, std::size_t index,
                     std::size_t count, int zoomPercent = 0) {
  int imgW = decoded.width;
  int imgH = decoded.height;
  if (plan.turn.quarter()) std::swap(imgW, imgH);

  const ImageRenderer renderer = textRenderer(s, plan);
  // The frame gets the bound a single picture has, and the viewer goes on.
  try {
    checkRenderingMemory(renderer, decoded.image, pictureMemoryBudget(),
                         drawingRoom(decoded.image, pictureMemoryBudget()));
  } catch (const RenderingMemoryError& e) {
    appendMessage(out, "Error: ", e.what());
    return;
  }

  out += textHome;
  const int lines = static_cast<int>(appendTerminalLines(renderer, decoded.image, out, "\r"));
  appendStatusLine(out, lines + 1, path, imgW, imgH, asciiUpper(modeName(s.mode)), index, count,
                   zoomPercent);
  appendHelpLine(out, lines + 2, true, zoomPercent > 0);
}

void appendPixelFrame(std::string& out, const ViewerSettings& s, const DrawingPlan& plan,
                      ReducedPicture& reduced, std::string_view path, std::size_t index,
                      std::size_t count, int zoomPercent = 0) {
  if (plan.protocol == nullptr) {
    out += statusStart;
    out += "Sixel not supported by this terminal (";
    appendEscapedControls(out, s.terminal.program);
    out += ')';
    out += attributesOff;
    out += '\n';
    return;
  }

  int imgW = reduced.width;
  int imgH = reduced.height;
  if (plan.turn.quarter()) std::swap(imgW, imgH);

  // The decoded picture is given up: turned, inverted in place and resized.
  Image resized;
  // The turned copy, the resampler's tables and rows, the frame and its
  // escapes, as the protocol counts them, all within the budget.
  if (plan.resample) {
    const double pixels = static_cast<double>(plan.resample->width) * plan.resample->height;
    const double preparing = preparingBytes(reduced.image, plan.resample, plan.turn, plan.invert);
    if (drawingBytes(plan, preparing, pixels, true) >
        drawingRoom(reduced.image, pictureMemoryBudget())) {
      appendMessage(out, "Error: ",
                    DrawingMemoryError(plan.resample->width, plan.resample->height).what());
      return;
    }
    try {
      resized = prepareImage(std::move(reduced.image), plan);
    } catch (const ResizeError&) {
    }
  }
  if (resized.empty()) {
    out += "Error: failed to resize image\n";
    return;
  }

  const std::size_t start = out.size();
  try {
    appendPicture(out, resized, plan);
  } catch (const std::exception& e) {
    out.resize(start);
    appendMessage(out, plan.protocol->encodeFailure, exceptionText(e));
    return;
  }
  appendPixelStatus(out, s, resized.height(), path, imgW, imgH, plan.protocol->statusLabel, index,
                    count, zoomPercent);
}

// A drawing this large (64 MiB at most) is drawn in well under a second;
// a raster picture is never enlarged by its decoder, and a JPEG is reduced
// only when at least 3.5 times this.
constexpr double zoomDrawingSide = 4096;

// The part of the picture a zoomed view shows, copied out. A copy at full
// resolution that would not fit beside the picture (a gigabyte picture
// zoomed to 150%) is made smaller by a whole factor instead, each pixel
// the mean of a square of the picture's (colours weighted by their alpha),
// and no smaller than the `needW` x `needH` pixels it is drawn at. Empty
// when even that does not fit.
Image cutOut(const Image& picture, const PixelRect& part, int needW, int needH) {
  const double room = drawingRoom(picture, pictureMemoryBudget());
  if (4.0 * part.width * part.height <= room) {
    Image cut = Image::uninitialized(part.width, part.height);
    for (int y = 0; y < part.height; ++y) {
      std::memcpy(cut.row(y), picture.pixel(part.x, part.y + y), cut.stride());
    }
    return cut;
  }
  const int factor = std::min(part.width / std::max(needW, 1), part.height / std::max(needH, 1));
  if (factor < 2) return {};
  const int outW = part.width / factor;
  const int outH = part.height / factor;
  if ((4.0 + 4.0 * sizeof(std::uint64_t)) * outW * outH > room) return {};
  Image cut = Image::uninitialized(outW, outH);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(outW) * 4);
  const std::uint64_t square = static_cast<std::uint64_t>(factor) * factor;
  for (int oy = 0; oy < outH; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int dy = 0; dy < factor; ++dy) {
      const std::uint8_t* in = picture.pixel(part.x, part.y + oy * factor + dy);
      std::uint64_t* sum = sums.data();
      for (int ox = 0; ox < outW; ++ox, sum += 4) {
        for (int dx = 0; dx < factor; ++dx, in += 4) {
          const std::uint64_t alpha = in[3];
          sum[0] += in[0] * alpha;
          sum[1] += in[1] * alpha;
          sum[2] += in[2] * alpha;
          sum[3] += alpha;
        }
      }
    }
    std::uint8_t* out = cut.row(oy);
    const std::uint64_t* sum = sums.data();
    for (int ox = 0; ox < outW; ++ox, sum += 4, out += 4) {
      const std::uint64_t alpha = sum[3];
      for (int c = 0; c < 3; ++c) {
        out[c] = alpha == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha);
      }
      out[3] = static_cast<std::uint8_t>((alpha + square / 2) / square);
    }
  }
  return cut;
}

// The frame's picture by its plan: the text cells, or a picture protocol.
void appendPictureFrame(std::string& out, const ViewerSettings& s, const DrawingPlan& plan,
                        ReducedPicture& picture, std::string_view path, std::size_t index,
                        std::size_t count, int zoomPercent = 0) {
  if (plan.unit == BoxUnit::pixels) {
    appendPixelFrame(out, s, plan, picture, path, index, count, zoomPercent);
  } else {
    appendTextFrame(out, s, plan, picture, path, index, count, zoomPercent);
  }
}

}  // namespace

void writeFrame(const FrameWriter& write, const ViewerSettings& settings,
                const std::vector<std::string>& files, std::size_t index, int termW, int termH) {
  const DrawingPlan screen = screenPlan(settings);
  std::string clear;
  appendClear(clear, screen);
  write(clear);
  const std::string& path = files[index];
  std::string out;
  try {
    // Declared before the streamed picture, so that its worker has stopped
    // reading the pixels before they are freed.
    ReducedPicture decoded;
    // One plan per frame, made from the picture's full size: the decoder's
    // target, the streamed picture's box and the drawn size.
    std::optional<Layout> layout;
    const auto layoutFor = [&](int w, int h) -> const Layout& {
      if (!layout) layout = planFrame(w, h, settings, termW, termH);
      return *layout;
    };
    // Inside a multiplexer each of the streamed picture's escapes passes
    // through it.
    const FrameWriter writePicture = [&](std::string_view piece) {
      if (!screen.pane) {
        write(piece);
        return;
      }
      std::string placed(piece);
      placePicture(placed, 0, 0, PicturePlace::home, screen.pane);
      write(placed);
    };
    // A Kitty picture shown as decoded is sent while it is decoded; a turned
    // or inverted one needs the whole picture first.
    std::optional<StreamedPicture> streamed;
    // A picture drawn by placeholders is placed once it is all sent.
    if (screen.protocol != nullptr && screen.protocol->streamPng != nullptr && !screen.turn.any() &&
        !screen.invert && screen.placeholderId == 0) {
      streamed.emplace(
          screen,
          [&](int w, int h) {
            const Layout& planned = layoutFor(w, h);
            return std::pair{planned.width, planned.height};
          },
          writePicture);
    }
    // A drawing dithered in a text mode is drawn at the size it is shown.
    const TargetSize shown = [&](int w, int h) {
      const Layout& planned = layoutFor(w, h);
      return std::pair{planned.shownWidth, planned.shownHeight};
    };
    try {
      decoded = decodeFileForSize(
          path,
          [&](int w, int h) {
            const Layout& planned = layoutFor(w, h);
            return std::pair{planned.decodeWidth, planned.decodeHeight};
          },
          streamed ? &*streamed : nullptr,
          settings.regularFilesOnly ? FileAccess::regularOnly : FileAccess::any,
          watchingKeyboard(settings.keyboardFd, path), &shown);
    } catch (const std::exception& e) {
      // The decoder has given the picture up; this waits until the
      // unfinished transfer is closed.
      if (streamed) streamed->abandon();
      appendMessage(out, "Error: ", exceptionText(e));
      write(out);
      return;
    }
    const auto outcome = streamed ? streamed->finish() : StreamedPicture::Outcome::notStarted;
    if (outcome != StreamedPicture::Outcome::notStarted) {
      if (outcome == StreamedPicture::Outcome::sent) {
        appendPixelStatus(out, settings, streamed->displayHeight(), path, decoded.width,
                          decoded.height, screen.protocol->statusLabel, index, files.size());
      } else {
        appendMessage(out, streamed->errorPrefix(), streamed->errorReason());
      }
      write(out);
      return;
    }
    const DrawingPlan framePlan =
        drawingPlan(settings, layoutFor(decoded.width, decoded.height), Route::viewer,
                    pictureProtocols());
    appendPictureFrame(out, settings, framePlan, decoded, path, index, files.size());
  } catch (const std::exception& e) {
    // Out of memory half-way through a frame: show why instead of a torn
    // picture, and let the user page on.
    out.clear();
    appendMessage(out, "Error: ", exceptionText(e));
  }
  write(out);
}

void FrameCut::saw(std::string_view bytes) {
  // Each chunk's keys end with its m=, 1 while more chunks follow.
  constexpr std::string_view start = "\x1b_G";
  for (std::size_t at = bytes.find(start); at != std::string_view::npos;
       at = bytes.find(start, at + start.size())) {
    const std::size_t keysEnd = bytes.find(';', at);
    if (keysEnd == std::string_view::npos) break;
    const std::string_view keys = bytes.substr(at, keysEnd - at);
    if (keys.ends_with("m=1")) open_ = true;
    if (keys.ends_with("m=0")) open_ = false;
  }
}

void FrameCut::close(std::string& out, const ViewerSettings& settings) {
  if (!open_) return;
  open_ = false;
  const std::size_t start = out.size();
  out += escapes::kittyNextChunk;
  out += "0;";
  out += escapes::stringTerminator;
  const DrawingPlan screen = screenPlan(settings);
  if (screen.pane) placePicture(out, start, 0, PicturePlace::home, screen.pane);
}

void appendErrorFrame(std::string& out, const ViewerSettings& settings, std::string_view text) {
  appendClear(out, screenPlan(settings));
  appendMessage(out, "Error: ", text);
}

ReducedPicture decodeForZoom(const ViewerSettings& settings, const std::string& path,
                             int zoomPercent, int termW, int termH) {
  const double factor = zoomPercent / 100.0;
  return decodeFileForSize(
      path,
      [&](int w, int h) {
        const Layout fitted = planFrame(w, h, settings, termW, termH);
        // Text-mode dithering works on the whole picture.
        if (fitted.decodeWidth < 1 || fitted.decodeHeight < 1) return std::pair{0, 0};
        // A drawing is drawn at the zoomed size, but no larger than
        // zoomDrawingSide on its longer side: beyond, its pixels grow.
        const double longer = factor * std::max(fitted.decodeWidth, fitted.decodeHeight);
        const double scale = factor * std::min(1.0, zoomDrawingSide / longer);
        return std::pair{static_cast<int>(std::ceil(scale * fitted.decodeWidth)),
                         static_cast<int>(std::ceil(scale * fitted.decodeHeight))};
      },
      nullptr, settings.regularFilesOnly ? FileAccess::regularOnly : FileAccess::any);
}

void appendZoomedFrame(std::string& out, const ViewerSettings& settings,
                       const std::vector<std::string>& files, std::size_t index,
                       const ReducedPicture& picture, const ZoomView& view, int zoomPercent) {
  appendClear(out, screenPlan(settings));
  const std::size_t start = out.size();
  const std::string& path = files[index];
  try {
    Layout layout;
    layout.width = view.width;
    layout.height = view.height;
    const DrawingPlan plan = drawingPlan(settings, layout, Route::viewer, pictureProtocols());
    const PixelRect part = pixelsOf(view.upright, picture.image.width(), picture.image.height());
    // The pixels the view is drawn at, upright as the part is: a text cell
    // is two pixel rows.
    int needW = plan.boxWidth;
    int needH = plan.unit == BoxUnit::pixels ? plan.boxHeight : 2 * plan.boxHeight;
    if (plan.turn.quarter()) std::swap(needW, needH);
    ReducedPicture shown{cutOut(picture.image, part, needW, needH), picture.width,
                         picture.height};
    if (shown.image.empty()) {
      appendMessage(out, "Error: ", DrawingMemoryError(part.width, part.height).what());
      return;
    }
    appendPictureFrame(out, settings, plan, shown, path, index, files.size(), zoomPercent);
  } catch (const std::exception& e) {
    out.resize(start);
    appendMessage(out, "Error: ", exceptionText(e));
  }
}

void appendFrame(std::string& out, const ViewerSettings& settings,
                 const std::vector<std::string>& files, std::size_t index, int termW, int termH) {
  writeFrame([&](std::string_view text) { out += text; }, settings, files, index, termW, termH);
}

}  // namespace tovi
