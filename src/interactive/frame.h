// One screen of the viewer: the picture at the top left, full size for the
// terminal, with a status line and a help line under it, or the one-line
// message that takes their place when the picture cannot be shown.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interactive/zoom.h"
#include "plan/draw_settings.h"
#include "sources/decode.h"

namespace tovi {

// How the viewer draws (width and height are cells in the text modes,
// pixels in tgp and sixel), and where its files came from.
struct ViewerSettings : DrawSettings {
  // Files found by listing a directory: anything but a regular file (a
  // FIFO would block the viewer in open, a device never ends) is shown as
  // an error instead of being opened.
  bool regularFilesOnly = false;
  // The keyboard, once the viewer has taken it (from the first picture on;
  // -1 without a terminal). A file that makes us wait (a pipe nobody writes
  // yet, a terminal) is read only while it is watched too: a key gives the
  // file up, so that the key is handled.
  int keyboardFd = -1;
};

// Appends the whole frame for files[index]: erase the screen from the top
// left (in mode tgp also deleting the Kitty pictures on it, which erasing
// leaves), then the picture with its status and help lines, or a message. The
// file is read and decoded here, every time. Never throws for a bad picture:
// every problem becomes the message.
void appendFrame(std::string& out, const ViewerSettings& settings,
                 const std::vector<std::string>& files, std::size_t index, int termW, int termH);

// Where a frame goes, piece by piece, in order; never called from two
// threads at once.
using FrameWriter = std::function<void(std::string_view)>;

// The same frame handed to `write` as it is made. A Kitty picture of a JPEG
// shown as decoded goes out while the file is still being decoded, so the
// terminal reads the top of the picture while the rest is made. If decoding
// then fails, the unfinished picture is closed (the terminal drops it) and
// the message follows.
void writeFrame(const FrameWriter& write, const ViewerSettings& settings,
                const std::vector<std::string>& files, std::size_t index, int termW, int termH);

// Follows a frame's bytes as they go to the terminal. A frame given up
// part-way (a key came) may stop inside a Kitty picture sent in chunks,
// which the terminal would go on reading the next frame into; close() ends
// it with an empty last chunk: a cut PNG, which the terminal drops.
class FrameCut {
 public:
  void saw(std::string_view bytes);
  // Appends the end of the picture left open, if one is.
  void close(std::string& out, const ViewerSettings& settings);
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

// A frame that is only "Error: " and the text (its control characters
// escaped), after the same erase as every frame.
void appendErrorFrame(std::string& out, const ViewerSettings& settings, std::string_view text);

// The picture at files[index] decoded for a zoomed frame: at its full
// resolution, or (for a drawing, or a JPEG many times larger than the
// frame) at the size it is drawn at this zoom, so that zooming in shows
// more of the picture's own detail; a drawing at most 4096 pixels on its
// longer side. Throws DecodeError as the decoders do.
ReducedPicture decodeForZoom(const ViewerSettings& settings, const std::string& path,
                             int zoomPercent, int termW, int termH);

// A zoomed-in frame: the screen erased as for any frame, then the part
// view.upright of `picture` (from decodeForZoom) drawn at view.width x
// view.height, with the status line ending in " | Z%" and a help line that
// names the zoom and pan keys. Problems become the one-line message.
void appendZoomedFrame(std::string& out, const ViewerSettings& settings,
                       const std::vector<std::string>& files, std::size_t index,
                       const ReducedPicture& picture, const ZoomView& view, int zoomPercent);

}  // namespace tovi
